/*
 * Looks up class bits by widened name and fills fixed-size text fields.
 */
#include "driver/DriverText.h"

#include <cstring>

#include "expert/objmodel/RsrcClassTable.h"
#include "rules/WideText.h"

namespace zu::driver {

uint32_t ClassBitsOf(const std::string& name) {
  return zu::objmodel::GetRsrcClassBit(zu::dsc::Widen(name).c_str());
}

bool CopyToField(const std::string& text, char* field, size_t size) {
  // An embedded NUL would end the text early for C-string readers; size 8 takes at most 7
  // characters.
  if (text.size() >= size || text.find('\0') != std::string::npos) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace zu::driver
