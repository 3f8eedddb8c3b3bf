/*
 * Edits JSON text in place, in a buffer whose free room ends at a 'J' marker. The typed adders
 * turn their value into text and pass it to one insertion routine, which measures, checks the
 * room, shifts the tail and writes. The skipping routines call one another to walk nested values
 * and find the root's closing brace, where a new member can go. The buffer must be prepared first,
 * because insertion relies on the marker and the zero bytes before it.
 */
#include "foundation/jsonz/TextBuilder.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace jsonz {
namespace {

// Bytes that an escaped copy of `text` takes; writes it to `out` when out is not null.
size_t Escape(const char* text, char* out) {
  // Measuring and writing run the same code, so the two lengths cannot differ. The letter a and a
  // newline give 3, and no NUL is written.
  size_t length = 0;
  auto put = [&](char c) {
    if (out != nullptr) out[length] = c;
    ++length;
  };
  // Bytes are read as unsigned because a signed char would make UTF-8 bytes negative, and they
  // would pass the test for control bytes below 0x20.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    const unsigned char c = *p;
    const char* shortForm = nullptr;
    switch (c) {
      case '\b':
        shortForm = "\\b";
        break;
      case '\t':
        shortForm = "\\t";
        break;
      case '\n':
        shortForm = "\\n";
        break;
      case '\f':
        shortForm = "\\f";
        break;
      case '\r':
        shortForm = "\\r";
        break;
      case '"':
        shortForm = "\\\"";
        break;
      case '\\':
        shortForm = "\\\\";
        break;
      default:
        break;
    }
    if (shortForm != nullptr) {
      put(shortForm[0]);
      put(shortForm[1]);
    } else if (c < 0x20 || c == 0x7f) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", c);
      for (const char* q = code; *q != 0; ++q) put(*q);
    } else {
      put(static_cast<char>(c));
    }
  }
  return length;
}

// What goes between the quotes or stands as the value: either a string to escape and quote,
// or text written as it is.
struct Value {
  const char* text;
  bool quoted;
};

bool IsFirstInContainer(const char* position) {
  // Only a non-blank byte stops this walk, so the position must lie after the container's opening
  // bracket.
  const char* p = position - 1;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') --p;
  return *p == '{' || *p == '[';
}

char* Insert(char* position, const char* key, Value value) {
  // Passing null through lets a chain of insertions be checked once, at its last result.
  if (position == nullptr) return nullptr;
  const bool comma = !IsFirstInContainer(position);
  const size_t keyLength = key != nullptr ? Escape(key, nullptr) + 3 : 0;  // "key":
  const size_t valueLength =
      value.quoted ? Escape(value.text, nullptr) + 2 : std::strlen(value.text);
  // For key i and value -7 after another member: 1 for the comma, 1 + 3 for the key, 2 for the
  // value, 7 in all.
  const size_t total = (comma ? 1 : 0) + keyLength + valueLength;

  char* nul = position + std::strlen(position);
  char* last = nul + 1;
  while (*last == 0) ++last;
  if (*last != 'J') return nullptr;  // not a prepared buffer
  // Room is what lies between the NUL and the 'J'. In a 9-byte buffer holding "[]" they are at 2
  // and 8, which leaves 5 bytes.
  if (total > static_cast<size_t>(last - nul - 1)) return nullptr;

  // The ranges overlap, hence memmove, and the extra byte carries the NUL along. Nothing is
  // changed before this point, so a refused insertion leaves the text intact.
  std::memmove(position + total, position, static_cast<size_t>(nul - position) + 1);
  char* out = position;
  if (comma) *out++ = ',';
  if (key != nullptr) {
    *out++ = '"';
    out += Escape(key, out);
    *out++ = '"';
    *out++ = ':';
  }
  if (value.quoted) {
    *out++ = '"';
    out += Escape(value.text, out);
    *out++ = '"';
  } else {
    const size_t length = std::strlen(value.text);
    std::memcpy(out, value.text, length);
    out += length;
  }
  return out;
}

const char* SkipSpace(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  return p;
}

// Declared ahead because values and containers skip each other recursively.
const char* SkipValue(const char* p, int depth);

const char* SkipString(const char* p) {
  if (*p != '"') return nullptr;
  for (++p; *p != 0; ++p) {
    if (*p == '\\') {
      // Steps over the escaped byte, so an escaped quote does not end the string. A text that
      // stops right after the backslash is refused.
      if (*++p == 0) return nullptr;
    } else if (*p == '"') {
      return p + 1;
    }
  }
  return nullptr;
}

// Skips a container starting at its bracket; returns the position of its closing bracket.
const char* SkipContainerBody(const char* p, int depth) {
  const char open = *p;
  const char close = open == '{' ? '}' : ']';
  p = SkipSpace(p + 1);
  // An empty container is accepted only here. In the loop a comma must be followed by another
  // element, so [1,] fails.
  if (*p == close) return p;
  for (;;) {
    if (open == '{') {
      p = SkipString(p);
      if (p == nullptr) return nullptr;
      p = SkipSpace(p);
      if (*p != ':') return nullptr;
      p = SkipSpace(p + 1);
    }
    p = SkipValue(p, depth + 1);
    if (p == nullptr) return nullptr;
    p = SkipSpace(p);
    if (*p == close) return p;
    if (*p != ',') return nullptr;
    p = SkipSpace(p + 1);
  }
}

const char* SkipValue(const char* p, int depth) {
  if (depth > 256) return nullptr;  // our reports nest two levels; refuse runaway input
  switch (*p) {
    case '"':
      return SkipString(p);
    case '{':
    case '[': {
      const char* end = SkipContainerBody(p, depth);
      // The body scan stops on the closing bracket, while callers expect the position after the
      // value.
      return end != nullptr ? end + 1 : nullptr;
    }
    default: {
      // Numbers and the literals true, false, null.
      const char* start = p;
      while (*p != 0 && std::strchr(",}] \t\n\r", *p) == nullptr) ++p;
      // An empty run means a missing value, as in {"a":}. The spelling of numbers and literals is
      // not checked.
      return p != start ? p : nullptr;
    }
  }
}

}  // namespace

bool PrepareBuffer(char* buffer, size_t size, const char* text) {
  const size_t length = std::strlen(text);
  // The text needs two extra bytes, for its NUL and the 'J', so "{}" fits in 4 bytes but not in 3.
  if (length + 1 >= size) return false;
  std::memcpy(buffer, text, length + 1);
  // The free room must be zero, because insertion takes the first non-zero byte after the NUL for
  // the end marker.
  std::memset(buffer + length + 1, 0, size - length - 1);
  buffer[size - 1] = 'J';
  return true;
}

char* FindRootEnd(char* text) {
  const char* p = SkipSpace(text);
  if (*p != '{') return nullptr;
  return const_cast<char*>(SkipContainerBody(p, 0));
}

char* AddObject(char* position, const char* key) {
  // The insertion ends just after the closing bracket, so one step back lies between the two
  // brackets.
  char* end = Insert(position, key, Value{"{}", false});
  return end != nullptr ? end - 1 : nullptr;
}

char* AddArray(char* position, const char* key) {
  char* end = Insert(position, key, Value{"[]", false});
  return end != nullptr ? end - 1 : nullptr;
}

char* AddString(char* position, const char* key, const char* value) {
  return Insert(position, key, Value{value, true});
}

char* AddInt(char* position, const char* key, int value) {
  char text[32];
  std::snprintf(text, sizeof text, "%i", value);
  return Insert(position, key, Value{text, false});
}

char* AddUnsigned(char* position, const char* key, unsigned value) {
  char text[32];
  std::snprintf(text, sizeof text, "%u", value);
  return Insert(position, key, Value{text, false});
}

char* AddInt64(char* position, const char* key, long long value) {
  // The longest 64-bit value has 20 characters with its sign, so 32 bytes are enough.
  char text[32];
  std::snprintf(text, sizeof text, "%lli", value);
  return Insert(position, key, Value{text, false});
}

char* AddUInt64(char* position, const char* key, unsigned long long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu", value);
  return Insert(position, key, Value{text, false});
}

char* AddDouble(char* position, const char* key, double value) {
  if (!std::isfinite(value)) return AddNull(position, key);
  char text[64];
  // Twenty significant digits are more than the 17 a double needs to be read back exactly, so 0.1
  // prints as 0.10000000000000000555.
  std::snprintf(text, sizeof text, "%.20g", value);
  // The decimal character follows the C locale setting, and %g writes no grouping commas, so a
  // comma here can only be the decimal one.
  for (char* p = text; *p != 0; ++p) {
    if (*p == ',') *p = '.';
  }
  return Insert(position, key, Value{text, false});
}

char* AddBool(char* position, const char* key, bool value) {
  return Insert(position, key, Value{value ? "true" : "false", false});
}

char* AddNull(char* position, const char* key) {
  return Insert(position, key, Value{"null", false});
}

}  // namespace jsonz
