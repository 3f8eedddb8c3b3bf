#include "rsrcidcache/XmlNesting.h"

#include <cstring>

namespace {

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The reader's element-name characters: anything but white space, '/', '>', '?' and NUL.
bool IsNameChar(char c) { return !IsWhiteSpace(c) && c != '/' && c != '>' && c != '?' && c != '\0'; }

bool StartsWith(const char* at, const char* prefix) {
  return std::strncmp(at, prefix, std::strlen(prefix)) == 0;
}

// The position just after the next `terminator`, or the terminating NUL when there is none.
const char* After(const char* at, const char* terminator) {
  const char* found = std::strstr(at, terminator);
  return found == nullptr ? at + std::strlen(at) : found + std::strlen(terminator);
}

// Past a DOCTYPE's '>', skipping a bracketed subset (brackets counted, nothing else special).
const char* AfterDoctype(const char* at) {
  while (*at != '\0' && *at != '>') {
    if (*at == '[') {
      size_t brackets = 1;
      for (++at; *at != '\0' && brackets > 0; ++at) {
        if (*at == '[') ++brackets;
        if (*at == ']') --brackets;
      }
    } else {
      ++at;
    }
  }
  return *at == '>' ? at + 1 : at;
}

}  // namespace

bool XmlNestingExceeds(const std::string& text, size_t limit) {
  // c_str(): the text ends at its first NUL, as it does for the reader.
  const char* at = text.c_str();
  size_t depth = 0;
  while (*at != '\0') {
    if (*at != '<') {
      ++at;  // element text
      continue;
    }
    ++at;
    if (*at == '?') {
      at = After(at + 1, "?>");  // declaration or processing instruction
    } else if (*at == '!') {
      if (StartsWith(at, "!--")) {
        at = After(at + 3, "-->");
      } else if (StartsWith(at, "![CDATA[")) {
        at = After(at + 8, "]]>");
      } else if (StartsWith(at, "!DOCTYPE") && IsWhiteSpace(at[8])) {
        at = AfterDoctype(at + 9);
      } else {
        at = After(at + 1, ">");
      }
    } else if (*at == '/') {
      if (depth > 0) --depth;
      at = After(at + 1, ">");
    } else {
      // A start tag: one level deeper, also when it closes itself with "/>". The name (which
      // may hold quotes), then attributes up to '>' or "/>".
      if (depth + 1 > limit) return true;
      while (IsNameChar(*at)) ++at;
      bool ended = false;
      while (*at != '\0') {
        if (*at == '"' || *at == '\'') {
          const char* end = std::strchr(at + 1, *at);
          at = end == nullptr ? at + std::strlen(at) : end + 1;
        } else if (*at == '/' && at[1] == '>') {
          at += 2;
          ended = true;
          break;
        } else if (*at == '>') {
          ++at;
          ++depth;
          ended = true;
          break;
        } else {
          ++at;
        }
      }
      if (!ended) break;
    }
  }
  return false;
}
