/*
 * Works byte by byte, so Upper keeps the length and MessageTemplate::Match can use offsets from
 * its result in the original text; the unsigned char casts keep negative values out of isspace and
 * toupper.
 */
#include "tools/siminstr/ScpiText.h"

#include <cctype>

namespace siminstr {

std::string Trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace siminstr
