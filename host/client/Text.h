// Text helpers of the command-line host: UTF-8 <-> wide text, strings for the boundary, and
// the small formatting pieces every command uses.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "zuvisa/BStr.h"
#include "zuvisa/Guid.h"
#include "zuvisa/PropertyValues.h"
#include "zuvisa/Result.h"

namespace visasys {

// UTF-8 to wide text (one wchar_t per code point); malformed bytes become U+FFFD.
std::wstring Widen(const std::string& text);
// Wide text to UTF-8; values that are no code point become U+FFFD.
std::string Narrow(const wchar_t* text);
inline std::string Narrow(const std::wstring& text) { return Narrow(text.c_str()); }
inline std::string Narrow(const CzuBStr& text) { return text.IsNull() ? std::string() : Narrow(text.get()); }

// A new boundary string holding `text`, for out-parameters of host objects; null when out of
// memory. The receiver frees it with free() from its length word, as for the plug-in's.
wchar_t* NewBStr(const wchar_t* text);

// "0x8004037B"
std::string HexCode(HRESULT code);
// "0x101D000"
std::string HexTag(PropertyTag tag);
// "298c0bad-4343-4886-9b3c-1b5816ed9ede"
std::string GuidText(const GUID& guid);
// UTC calendar text of a boundary timestamp ("2024-05-01T12:00:00.250Z").
std::string TimestampText(const vqSysAttrTimestampUTC& stamp);

// `text` made safe for a terminal: control characters (C0, DEL and the C1 range U+0080 to
// U+009F) become visible escapes (\n, \r, \t, \x1b, \u009b) and a backslash is doubled, so that
// text from files or the plug-in can neither add a line nor drive the terminal. For the text
// output forms; JSON escapes on its own.
std::string Visible(const std::string& text);

// The current UTC time to the millisecond, as notices are stamped ("2026-12-30T04:59:10.841Z").
std::string UtcNowText();
// The word of a change notice's kind: "added", "removed", "changed" ("kind N" for another).
std::string NoticeKindWord(int32_t kind);

// `rows` as columns two blanks apart, each cell made Visible first (so text from files, the
// plug-in or the network can add no row), trailing blanks cut.
void PrintTable(std::ostream& out, std::vector<std::vector<std::string>> rows);

// Case-insensitive (ASCII) equality, the way resource names and aliases compare.
bool SameName(const std::string& a, const std::string& b);

}  // namespace visasys
