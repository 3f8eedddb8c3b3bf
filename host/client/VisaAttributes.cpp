/*
 * Holds a fixed table of VISA attributes and converts their values between raw bytes and text.
 * FindVisaAttribute gives an entry, and its type then steers both directions: how many bytes
 * AttributeValueText reads, and which range ParseAttributeValue accepts. Pointers and references
 * handed out lead into the constant table, so callers must not free them. The settable flag is not
 * checked here; that is left to the caller.
 */
#include "host/client/VisaAttributes.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace visasys {

namespace {

using Type = AttributeType;

// Codes of the VISA standard.
const std::vector<VisaAttribute> kAttributes = {
    {"VI_ATTR_RSRC_NAME", 0xBFFF0002u, Type::kString, false},
    {"VI_ATTR_INTF_TYPE", 0x3FFF0171u, Type::kUInt16, false},
    {"VI_ATTR_MANF_NAME", 0xBFFF0072u, Type::kString, false},
    {"VI_ATTR_MODEL_NAME", 0xBFFF0077u, Type::kString, false},
    {"VI_ATTR_TMO_VALUE", 0x3FFF001Au, Type::kUInt32, true},
    {"VI_ATTR_TERMCHAR", 0x3FFF0018u, Type::kUInt8, true},
    {"VI_ATTR_TERMCHAR_EN", 0x3FFF0038u, Type::kBoolean, true},
    {"VI_ATTR_SEND_END_EN", 0x3FFF0016u, Type::kBoolean, true},
    {"VI_ATTR_SUPPRESS_END_EN", 0x3FFF0036u, Type::kBoolean, true},
    {"VI_ATTR_IO_PROT", 0x3FFF001Cu, Type::kUInt16, true},
    {"VI_ATTR_ASRL_BAUD", 0x3FFF0021u, Type::kUInt32, true},
    {"VI_ATTR_ASRL_DATA_BITS", 0x3FFF0022u, Type::kUInt16, true},
    {"VI_ATTR_ASRL_PARITY", 0x3FFF0023u, Type::kUInt16, true},
    {"VI_ATTR_ASRL_STOP_BITS", 0x3FFF0024u, Type::kUInt16, true},
    {"VI_ATTR_ASRL_FLOW_CNTRL", 0x3FFF0025u, Type::kUInt16, true},
    {"VI_ATTR_ASRL_END_IN", 0x3FFF00B3u, Type::kUInt16, true},
    {"VI_ATTR_ASRL_END_OUT", 0x3FFF00B4u, Type::kUInt16, true},
};

// A boolean is read as 16 bits but may only be set to 0 or 1, so "2" is refused. Strings never get
// this far, which leaves the default to kUInt32.
uint64_t Maximum(Type type) {
  switch (type) {
    case Type::kUInt8: return UINT8_MAX;
    case Type::kUInt16: return UINT16_MAX;
    case Type::kBoolean: return 1;
    default: return UINT32_MAX;
  }
}

}  // namespace

const std::vector<VisaAttribute>& VisaAttributes() { return kAttributes; }

const VisaAttribute* FindVisaAttribute(const std::string& name) {
  for (const VisaAttribute& attribute : kAttributes) {
    // The 8 skips "VI_ATTR_", so each name in the table must begin with that prefix; "tmo_value"
    // finds VI_ATTR_TMO_VALUE.
    if (strcasecmp(attribute.name, name.c_str()) == 0 || strcasecmp(attribute.name + 8, name.c_str()) == 0) {
      return &attribute;
    }
  }
  return nullptr;
}

std::string AttributeValueText(const VisaAttribute& attribute, const unsigned char* raw) {
  uint8_t u8 = 0;
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  char text[32];
  switch (attribute.type) {
    case Type::kString:
      // The limit of 255 keeps the scan inside the buffer even if no terminator was written.
      return std::string(reinterpret_cast<const char*>(raw), strnlen(reinterpret_cast<const char*>(raw), 255));
    case Type::kUInt8:
      // Copied rather than read through a cast pointer, since raw is a byte buffer with no promise
      // of alignment.
      memcpy(&u8, raw, sizeof u8);
      snprintf(text, sizeof text, "%u (0x%02X)", u8, u8);
      return text;
    case Type::kBoolean:
      memcpy(&u16, raw, sizeof u16);
      return u16 != 0 ? "true" : "false";
    case Type::kUInt16:
      memcpy(&u16, raw, sizeof u16);
      return std::to_string(u16);
    case Type::kUInt32:
      memcpy(&u32, raw, sizeof u32);
      return std::to_string(u32);
  }
  return {};
}

std::optional<kit::ViAttrState> ParseAttributeValue(const VisaAttribute& attribute, const std::string& text) {
  if (attribute.type == Type::kString || text.empty()) return std::nullopt;
  if (attribute.type == Type::kBoolean) {
    for (const char* word : {"true", "on"}) {
      if (strcasecmp(text.c_str(), word) == 0) return 1;
    }
    for (const char* word : {"false", "off"}) {
      if (strcasecmp(text.c_str(), word) == 0) return 0;
    }
  }
  // strtoull accepts a sign and would wrap a negative number round to a large positive one.
  if (text[0] == '-' || text[0] == '+') return std::nullopt;
  // strtoull sets errno on overflow but does not clear it on success, so an old error would look
  // like a new one.
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = strtoull(text.c_str(), &end, 0);
  // The end check refuses trailing text such as "10ms"; the range check takes 255 for a kUInt8 and
  // refuses 256.
  if (errno != 0 || *end != '\0' || value > Maximum(attribute.type)) return std::nullopt;
  return static_cast<kit::ViAttrState>(value);
}

}  // namespace visasys
