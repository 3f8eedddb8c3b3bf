/*
 * Turns codes, tags, GUIDs, times and table cells into the plain strings the host prints, and
 * builds strings for the plug-in boundary. Conversion between UTF-8 and wide text and the
 * comparison of names are handed on to the rules library. PrintTable has Visible escape its cells
 * before it measures and pads them. The functions share no state, and only NewBStr returns memory
 * that someone else has to free.
 */
#include "host/client/Text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <ostream>

#include "rules/CaseRules.h"
#include "rules/WideText.h"
#include "zuvisa/Sinks.h"

namespace visasys {

// The rules' UTF-8: malformed bytes each become U+FFFD, and so do overlong forms, surrogates
// and values beyond U+10FFFF.
std::wstring Widen(const std::string& text) { return zu::rules::Widen(text); }

std::string Narrow(const wchar_t* text) { return zu::rules::Narrow(text); }

// The block is a length header, the characters and a terminator; the pointer returned lies just
// past the header, so free() must be given the header's address. Null text gives an empty string,
// so a null result means only that malloc failed.
wchar_t* NewBStr(const wchar_t* text) {
  const size_t length = text == nullptr ? 0 : std::wcslen(text);
  auto* block = static_cast<CzuBStrHeader*>(std::malloc(CzuBStrBlockSize(length)));
  if (block == nullptr) return nullptr;
  block->length = static_cast<uint32_t>(length);
  auto* chars = reinterpret_cast<wchar_t*>(block + 1);
  if (length > 0) std::memcpy(chars, text, length * sizeof(wchar_t));
  chars[length] = L'\0';
  return chars;
}

std::string HexCode(HRESULT code) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(static_cast<uint32_t>(code)));
  return buffer;
}

std::string HexTag(PropertyTag tag) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", static_cast<unsigned>(tag));
  return buffer;
}

std::string GuidText(const GUID& g) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buffer;
}

std::string TimestampText(const vqSysAttrTimestampUTC& stamp) {
  // Seconds from 1904-01-01 to 1970-01-01.
  constexpr int64_t kEpochOffset = 2082844800;
  // A stamp of 2082844800 seconds gives 0 here, which is 1970-01-01T00:00:00; earlier stamps give
  // negative times.
  const time_t seconds = static_cast<time_t>(stamp.seconds - kEpochOffset);
  struct tm fields {};
  if (gmtime_r(&seconds, &fields) == nullptr) return "(out of range)";
  char buffer[96];
  // The fraction counts units of 2^-64 second. Its top 32 bits leave room to multiply by 1000
  // without overflow: 0x4000000000000000 becomes 0x40000000, and that times 1000, shifted down by
  // 32, is 250. The result is cut, not rounded, so it stays at 999 or below.
  const unsigned millis = static_cast<unsigned>((stamp.fraction >> 32) * 1000 >> 32);
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03uZ",
                fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                fields.tm_min, fields.tm_sec, millis);
  return buffer;
}

std::string Visible(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because as a signed char the bytes from 0x80 up would be negative and pass the
    // test for c < 0x20.
    const auto c = static_cast<unsigned char>(text[i]);
    char escape[16];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F in UTF-8: C2 80 to C2 9F.
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
      out += escape;
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool SameName(const std::string& a, const std::string& b) { return zu::rules::EqualNoCaseAscii(a, b); }

void PrintTable(std::ostream& out, std::vector<std::vector<std::string>> rows) {
  for (auto& row : rows) {
    for (std::string& cell : row) cell = Visible(cell);
  }
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    // Rows may differ in length; a column first seen here starts at width 0.
    widths.resize(std::max(widths.size(), row.size()));
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // The width is at least this cell's size, so the subtraction cannot wrap. In a column whose
      // widest cell has 4 bytes, a cell of 1 gets 4 - 1 + 2 = 5 blanks.
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  }
}

std::string UtcNowText() {
  const auto now = std::chrono::system_clock::now();
  // Seconds and milliseconds both come from this one reading; two readings could straddle a second
  // and disagree.
  const auto since = now.time_since_epoch();
  const time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  const int millis = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000);
  struct tm utc {};
  gmtime_r(&seconds, &utc);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return buffer;
}

std::string NoticeKindWord(int32_t kind) {
  switch (kind) {
    case kItemsAdded: return "added";
    case kItemsRemoved: return "removed";
    case kItemsChanged: return "changed";
    default: return "kind " + std::to_string(kind);
  }
}

}  // namespace visasys
