// The fuzz targets: one check function per target, and the table that the replay test and
// the fuzzer executables are made from. A target's name is the folder of its seed corpus
// (fuzz/corpus/<name>), its regression inputs (fuzz/regressions/<name>) and its dictionary
// (fuzz/dict/<name>.dict).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zufuzz {

using CheckFunction = void (*)(const uint8_t* data, size_t size);

// INI text parsed, saved and parsed again gives the same document; escaped values come back.
void CheckIniRoundTrip(const uint8_t* data, size_t size);
// The resource-name classifier agrees with the field parsers.
void CheckRsrcName(const uint8_t* data, size_t size);
// The expert's GPIB name parser keeps its result codes and agrees with the classifier.
void CheckGpibName(const uint8_t* data, size_t size);
// Any cache file content reads without an escape; what is saved reads back the same.
void CheckCacheFile(const uint8_t* data, size_t size);
// Every text the jsonz builder makes is JSON, holding what was added.
void CheckJsonzBuilder(const uint8_t* data, size_t size);
// The stand-in library's resource-name parser: canonical names parse to themselves.
void CheckSimVisaName(const uint8_t* data, size_t size);
// The stand-in library's regular-expression matcher keeps the algebra of its language.
void CheckSimVisaRegex(const uint8_t* data, size_t size);
// The VXI-11 client's RPC channel ends every call on any reply stream, within its limits.
void CheckVxi11Reply(const uint8_t* data, size_t size);
// The HiSLIP client ends every read, status query and clear on any reply streams, within
// the caller's buffer.
void CheckHislipReply(const uint8_t* data, size_t size);

struct Target {
  const char* name;
  CheckFunction check;
};

inline constexpr Target kTargets[] = {
    {"ini_roundtrip", CheckIniRoundTrip}, {"rsrc_name", CheckRsrcName},
    {"gpib_name", CheckGpibName},         {"cache_file", CheckCacheFile},
    {"jsonz_builder", CheckJsonzBuilder}, {"simvisa_name", CheckSimVisaName},
    {"simvisa_regex", CheckSimVisaRegex}, {"vxi11_reply", CheckVxi11Reply},
    {"hislip_reply", CheckHislipReply},
};

}  // namespace zufuzz
