// GUID: the 16-byte identifier of an interface or of the expert.
//
// Fields are stored little-endian (the byte order of every target), so the struct's bytes are
// the identifier's wire form. Comparisons look at all 16 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using IID = GUID;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes on the boundary");
static_assert(offsetof(GUID, Data2) == 4 && offsetof(GUID, Data3) == 6 &&
                  offsetof(GUID, Data4) == 8,
              "GUID fields are packed without padding");
static_assert(std::is_trivially_copyable_v<GUID> && std::is_standard_layout_v<GUID>);
