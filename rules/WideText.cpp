#include "rules/WideText.h"

#include <cstdint>
#include <cwchar>

namespace zu::rules {
namespace {

static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32 on every target");

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalarValue(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

}  // namespace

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
char32_t DecodeUtf8(const char* narrow, size_t size, size_t& i) {
  const auto* text = reinterpret_cast<const unsigned char*>(narrow);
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
  if (size - i < length) {
    ++i;
    return kReplacement;
  }
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = text[i + k];
    if ((next & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    c = (c << 6) | (next & 0x3F);
  }
  if (c < minimum || !IsScalarValue(c)) {
    ++i;
    return kReplacement;
  }
  i += length;
  return c;
}

bool IsValidUtf8(const char* text, size_t size) {
  // A malformed sequence decodes as U+FFFD in one byte; the character itself takes three.
  for (size_t i = 0; i < size;) {
    const size_t at = i;
    if (DecodeUtf8(text, size, i) == kReplacement && i - at != 3) return false;
  }
  return true;
}

std::string Narrow(const wchar_t* wide, size_t length) {
  std::string out;
  // Most text is ASCII: copied a byte at a time, without appending.
  size_t ascii = 0;
  while (ascii < length && static_cast<uint32_t>(wide[ascii]) < 0x80) ++ascii;
  out.resize(ascii);
  for (size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(wide[i]);
  if (ascii == length) return out;
  out.reserve(length + (length - ascii) * 3);
  for (size_t i = ascii; i < length; ++i) {
    AppendUtf8(out, static_cast<char32_t>(static_cast<uint32_t>(wide[i])));
  }
  return out;
}

std::string Narrow(const std::wstring& wide) { return Narrow(wide.data(), wide.size()); }

std::string Narrow(const wchar_t* wide) {
  return wide == nullptr ? std::string() : Narrow(wide, std::wcslen(wide));
}

size_t WidenInto(const char* narrow, size_t size, wchar_t* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(narrow);
  size_t written = 0;
  size_t i = 0;
  while (i < size) {
    if (bytes[i] < 0x80) {
      out[written++] = static_cast<wchar_t>(bytes[i++]);
    } else {
      out[written++] = static_cast<wchar_t>(DecodeUtf8(narrow, size, i));
    }
  }
  return written;
}

std::wstring Widen(const std::string& narrow) {
  // A UTF-8 sequence never gives more wide characters than it has bytes.
  std::wstring out(narrow.size(), L'\0');
  out.resize(WidenInto(narrow.data(), narrow.size(), &out[0]));
  return out;
}

std::wstring Widen(const char* narrow) {
  return narrow == nullptr ? std::wstring() : Widen(std::string(narrow));
}

}  // namespace zu::rules
