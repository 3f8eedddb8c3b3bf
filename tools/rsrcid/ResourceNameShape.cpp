/*
 * Accepts or refuses a name in one scan from left to right, without splitting or copying it.
 */
#include "tools/rsrcid/ResourceNameShape.h"

#include <cctype>
#include <strings.h>

namespace {

bool IsFieldCharacter(char c) {
  // The ctype functions are undefined for negative char values, hence the cast.
  const auto byte = static_cast<unsigned char>(c);
  return std::isgraph(byte) != 0 && c != '"' && c != '\'';
}

}  // namespace

bool HasResourceNameShape(const std::string& text) {
  if (text.size() > 7 && ::strncasecmp(text.c_str(), "VISA://", 7) == 0) {
    for (size_t i = 7; i < text.size(); ++i) {
      if (!IsFieldCharacter(text[i])) return false;
    }
    return true;
  }
  size_t at = 0;
  while (at < text.size() &&
         (std::isalpha(static_cast<unsigned char>(text[at])) != 0 || text[at] == '-'))
    ++at;
  if (at == 0) return false;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) ++at;
  size_t fields = 0;
  while (at < text.size()) {
    // A single colon fails here, as in "GPIB1:5::INSTR"; a trailing "::" fails below, where the
    // field is empty.
    if (text.compare(at, 2, "::") != 0) return false;
    at += 2;
    const size_t begin = at;
    while (at < text.size() && text[at] != ':' && IsFieldCharacter(text[at])) ++at;
    if (at == begin) return false;
    ++fields;
  }
  return fields != 0;
}
