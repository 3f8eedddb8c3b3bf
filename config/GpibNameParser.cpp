/*
 * Decides whether a text is a usable GPIB name and splits it into board, addresses and an
 * interface flag. ParseGpibName reads the prefix and board itself and hands what follows the first
 * "::" to MatchInstrument, both taking numbers through ReadDigits. The fields are filled along the
 * way, so they can hold values even when the result is an error.
 */
#include "config/GpibNameParser.h"

#include <cstring>

#include "config/internal/NameScanner.h"
#include "foundation/visa/VisaStatus.h"
#include "rules/CaseRules.h"

using zu::text::EqualNoCaseAscii;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads digits at *p into *value (saturating); false when there are none.
bool ReadDigits(const char** p, uint32_t* value) {
  if (!IsDigit(**p)) return false;
  uint32_t v = 0;
  while (IsDigit(**p)) {
    uint32_t digit = static_cast<uint32_t>(**p - '0');
    // Once at UINT32_MAX the value stays there, so a long run of digits cannot wrap round to a
    // small valid address.
    v = (v > (UINT32_MAX - digit) / 10) ? UINT32_MAX : v * 10 + digit;
    ++*p;
  }
  *value = v;
  return true;
}

// The instrument part after the board: {primary}[::{secondary}] with an optional
// trailing ::INSTR, addresses at most 30.
bool MatchInstrument(const char* rest, size_t len, GpibNameFields* fields) {
  static const char kInstr[] = "::INSTR";
  const size_t kInstrLen = sizeof kInstr - 1;
  if (len > 6 && len >= kInstrLen &&
      EqualNoCaseAscii({rest + len - kInstrLen, kInstrLen}, kInstr)) {
    len -= kInstrLen;
  }
  if (len == 0) return false;
  const char* p = rest;
  const char* end = rest + len;
  uint32_t primary = 0;
  if (!ReadDigits(&p, &primary) || p > end || primary > 30) return false;
  fields->primary = static_cast<uint16_t>(primary);
  if (p == end) return true;
  if (end - p < 3 || p[0] != ':' || p[1] != ':') return false;
  p += 2;
  uint32_t secondary = 0;
  if (!ReadDigits(&p, &secondary) || p != end || secondary >= 0x10000) return false;
  fields->secondary = static_cast<uint16_t>(secondary);
  return secondary <= 30;
}

}  // namespace

int32_t ParseGpibName(const char* name, GpibNameFields* fields) {
  if (name == nullptr || fields == nullptr) return VI_ERROR_INV_RSRC_NAME;
  *fields = GpibNameFields{};
  size_t len = std::strlen(name);
  // The length test comes first so that the four-character view stays inside the name; it also
  // refuses a bare "GPIB".
  if (len < 5 || !EqualNoCaseAscii({name, 4}, "GPIB")) return VI_ERROR_INV_RSRC_NAME;

  const char* p = name + 4;
  uint32_t board = 0;
  bool hasDigits = ReadDigits(&p, &board);
  // A board that does not fit in 16 bits is out of range, not board 0.
  bool boardInRange = !hasDigits || board < 0x10000;
  if (boardInRange) fields->board = static_cast<uint16_t>(board);

  const char* rest = p;
  if (*p != '\0') {
    if (p[0] != ':' || p[1] != ':' || p[2] == '\0') return VI_ERROR_INV_RSRC_NAME;
    rest = p + 2;
  }
  // Set before the rest is matched: "GPIB0::31::INSTR" leaves it at 1 and still returns an error.
  fields->parsed = 1;

  size_t restLen = std::strlen(rest);
  bool matched = false;
  if (restLen == 0 || (restLen == 5 && EqualNoCaseAscii(rest, "INTFC"))) {
    fields->isInterface = 1;
    matched = true;
  } else {
    matched = MatchInstrument(rest, restLen, fields);
  }
  if (!matched) return VI_ERROR_INV_RSRC_NAME;
  // Checked last, so a malformed name with board 100 gets the name error, not the not-found one.
  return (boardInRange && board < 100) ? VI_SUCCESS : VI_ERROR_RSRC_NFOUND;
}
