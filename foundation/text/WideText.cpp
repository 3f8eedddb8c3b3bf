/*
 * Converts between UTF-8 and UTF-32 wide text one code point at a time. Narrow feeds each wide
 * character to AppendUtf8, while Widen lets DecodeUtf8 move a shared index through the bytes until
 * the text ends. Both directions use IsScalarValue to decide what becomes the replacement
 * character, so a bad unit never stops a conversion.
 */
#include "foundation/text/WideText.h"

#include <cstdint>
#include <cwchar>

namespace zu::dsc {
namespace {

static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32 on every target");

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalarValue(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// The value's range picks one to four bytes: U+20AC falls below 0x10000 and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (!IsScalarValue(c)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 sequence starting at `text[i]`; advances `i` past it. A malformed
// sequence consumes one byte and yields the replacement character.
char32_t DecodeUtf8(const unsigned char* text, size_t size, size_t& i) {
  const unsigned char lead = text[i];
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  size_t length;
  char32_t c;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  // The caller keeps i below size, so the subtraction cannot wrap; this check keeps the loop below
  // inside the text.
  if (size - i < length) {
    ++i;
    return kReplacement;
  }
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = text[i + k];
    if ((next & 0xC0) != 0x80) {
      // Skipping only the lead lets the byte that broke the sequence be decoded afresh: C3 41
      // gives U+FFFD, then 'A'.
      ++i;
      return kReplacement;
    }
    c = (c << 6) | (next & 0x3F);
  }
  // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80. ED A0 80 gives the
  // surrogate 0xD800.
  if (c < minimum || !IsScalarValue(c)) {
    ++i;
    return kReplacement;
  }
  i += length;
  return c;
}

}  // namespace

std::string Narrow(const std::wstring& wide) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t c : wide) AppendUtf8(out, static_cast<char32_t>(static_cast<uint32_t>(c)));
  return out;
}

std::string Narrow(const wchar_t* wide) {
  // Building a std::wstring from a null pointer is undefined, hence the test first.
  return wide == nullptr ? std::string() : Narrow(std::wstring(wide));
}

std::wstring Widen(const std::string& narrow) {
  std::wstring out;
  out.reserve(narrow.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(narrow.data());
  size_t i = 0;
  while (i < narrow.size()) out += static_cast<wchar_t>(DecodeUtf8(bytes, narrow.size(), i));
  return out;
}

std::wstring Widen(const char* narrow) {
  return narrow == nullptr ? std::wstring() : Widen(std::string(narrow));
}

}  // namespace zu::dsc
