// The expert's GPIB name parser: only its three result codes, fields in range when it
// accepts, and agreement with the classifier on instrument names.
#include <string>

#include "config/GpibNameParser.h"
#include "config/RsrcNameGrammar.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzTargets.h"

namespace zufuzz {
namespace {

// Feeds one fuzzed name to ParseGpibName twice, then holds the first answer against the
// resource-name grammar in both directions. A name the parser accepts as an instrument has to be
// classed as GPIB, and a name classed as GPIB has to be accepted with the same board, primary and
// secondary that ParseGpibInstrName reads. The result and fields of the first call feed all the
// later checks, so they must not be overwritten on the way.
constexpr int32_t kSuccess = 0;
constexpr int32_t kNotFound = static_cast<int32_t>(0xBFFF0011u);
constexpr int32_t kInvalidName = static_cast<int32_t>(0xBFFF0012u);

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

// The search resumes two characters past each hit, so separators never overlap: ":::" counts as
// one and "::::" as two. GPIB0::5::INSTR gives 2, GPIB0::5::7::INSTR gives 3.
int DoubleColons(const std::string& name) {
  int count = 0;
  for (size_t at = name.find("::"); at != std::string::npos; at = name.find("::", at + 2)) ++count;
  return count;
}

// The suffix has 7 characters; asking for more than 7 keeps the subtraction from wrapping and
// requires something in front of it.
bool EndsWithInstr(const std::string& name) {
  return name.size() > 7 && Upper(name.substr(name.size() - 7)) == "::INSTR";
}

}  // namespace

void CheckGpibName(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  const std::string name = in.Text();
  GpibNameFields fields;
  const int32_t r = ParseGpibName(name.c_str(), &fields);
  FUZZ_CHECK(r == kSuccess || r == kNotFound || r == kInvalidName, "result " + std::to_string(r));

  // Same answer from a second call on a dirty record: the parser starts from the defaults.
  GpibNameFields again;
  again.parsed = 7;
  // For an accepted instrument name 1234 is outside the ranges checked below, so a field the
  // parser left untouched would differ from the first call's.
  again.board = again.primary = again.secondary = 1234;
  again.isInterface = 5;
  FUZZ_CHECK(ParseGpibName(name.c_str(), &again) == r, "result depends on the record given");
  FUZZ_CHECK(again.parsed == fields.parsed && again.board == fields.board &&
                 again.primary == fields.primary && again.secondary == fields.secondary &&
                 again.isInterface == fields.isInterface,
             "fields depend on the record given");

  if (r != kInvalidName) {
    FUZZ_CHECK(fields.parsed == 1, "accepted without the prefix read");
  }
  if (r == kSuccess) {
    FUZZ_CHECK(fields.board < 100, "board " + std::to_string(fields.board));
    if (!fields.isInterface) {
      FUZZ_CHECK(fields.primary <= 30, "primary " + std::to_string(fields.primary));
      FUZZ_CHECK(fields.secondary <= 30 || fields.secondary == 0xFFFF,
                 "secondary " + std::to_string(fields.secondary));
      // Names above kRsrcNameMaxLength are left out because the classifier must answer
      // RSRC_CLASS_NONE for them, whatever they end in.
      if (EndsWithInstr(name) && name.size() <= kRsrcNameMaxLength) {
        FUZZ_CHECK(ClassifyRsrcName(name.c_str()) == RSRC_CLASS_GPIB_INSTR,
                   "instrument name the classifier does not call GPIB");
      }
    }
  }

  if (ClassifyRsrcName(name.c_str()) == RSRC_CLASS_GPIB_INSTR) {
    uint16_t board = 0, primary = 0, secondary = 0;
    FUZZ_CHECK(ParseGpibInstrName(Upper(name).c_str(), &board, &primary, &secondary, nullptr) == 1,
               "GPIB class without parse");
    // A written secondary address is never read as a missing one.
    FUZZ_CHECK(secondary != 0xFFFF || DoubleColons(name) == 2,
               "written secondary address read as none");
    // ParseGpibName was given the name as written, not upper-cased, so it must itself accept any
    // letter case the classifier accepts.
    FUZZ_CHECK(r == kSuccess && !fields.isInterface, "GPIB instrument refused: " + std::to_string(r));
    FUZZ_CHECK(fields.board == board && fields.primary == primary && fields.secondary == secondary,
               "the two GPIB parsers read different fields");
  }
}

}  // namespace zufuzz
