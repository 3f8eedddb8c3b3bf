// The VISA attributes a bench engineer looks at and sets on an open instrument (`shell`'s
// `attr`): name, code, type, and their values as text. Pure data and functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/VisaLibrary.h"

namespace visasys {

enum class AttributeType { kUInt8, kUInt16, kBoolean, kUInt32, kString };

struct VisaAttribute {
  const char* name;  // "VI_ATTR_TMO_VALUE"
  kit::ViAttr code;
  AttributeType type;
  bool settable;
};

// In the order `attr` lists them.
const std::vector<VisaAttribute>& VisaAttributes();
// By name, without regard to case, with or without the "VI_ATTR_" prefix; null when unknown.
const VisaAttribute* FindVisaAttribute(const std::string& name);

// The value as viGetAttribute wrote it into `raw` (zeroed first, at least 256 bytes), as text:
// "2000", "true", "10 (0x0A)" for a character, a string as it is.
std::string AttributeValueText(const VisaAttribute& attribute, const unsigned char* raw);
// The value for viSetAttribute: a number (decimal or 0x hexadecimal) that fits the type, or
// true/false/on/off/1/0 for a boolean; nullopt when it is none of these.
std::optional<kit::ViAttrState> ParseAttributeValue(const VisaAttribute& attribute, const std::string& text);

}  // namespace visasys
