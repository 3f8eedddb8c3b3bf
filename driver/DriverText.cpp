#include "driver/DriverText.h"

#include <cstring>

#include "expert/objmodel/RsrcClassTable.h"
#include "foundation/text/WideText.h"

namespace zu::driver {

std::string UpperAscii(const std::string& text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

uint32_t ClassBitsOf(const std::string& name) {
  return zu::objmodel::GetRsrcClassBit(zu::dsc::Widen(name).c_str());
}

bool CopyToField(const std::string& text, char* field, size_t size) {
  if (text.size() >= size || text.find('\0') != std::string::npos) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace zu::driver
