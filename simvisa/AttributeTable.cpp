/*
 * Looks attributes up in the constant table and converts their values between the caller's form
 * and the int64_t or text of AttrValue. The type in a table row steers the conversions:
 * FromAttrState turns an incoming state into a number, using FitsType for the range of most types,
 * and WriteAttribute picks the width that goes out. ScopeOf maps a parsed resource name to the bit
 * that the scope column is made of.
 */
#include "simvisa/AttributeTable.h"

#include <algorithm>
#include <cstring>

#include "simvisa/AttributeList.h"
#include "simvisa/VisaConstants.h"

namespace simvisa {

using attributes::kAttributes;

const AttributeInfo* FindAttribute(ViAttr id) {
  const int index = attributes::AttributeIndex(id);
  return index < 0 ? nullptr : &kAttributes[index];
}

const AttributeInfo* FindAttributeByName(const std::string& name) {
  std::string upper = ToUpperAscii(name);
  for (const AttributeInfo& a : kAttributes) {
    // The table's name is folded too, because the hexadecimal names have a small x: "0x3FFF018E"
    // becomes "0X3FFF018E" on both sides.
    if (upper == ToUpperAscii(a.name)) return &a;
  }
  return nullptr;
}

bool IsGlobalAttribute(ViAttr id) {
  // The serial end modes, kAttrAsrlEndIn and kAttrAsrlEndOut, are not listed: they concern
  // termination, which is local to a session.
  switch (id) {
    case kAttrAsrlBaud:
    case kAttrAsrlDataBits:
    case kAttrAsrlParity:
    case kAttrAsrlStopBits:
    case kAttrAsrlFlowCntrl: return true;
  }
  return false;
}

uint32_t ScopeOf(const ResourceName& n) {
  const std::string& c = n.rsrcClass;
  switch (n.intfType) {
    case kIntfGpib:
      if (c == "INSTR") return kScopeGpibInstr;
      if (c == "INTFC") return kScopeGpibIntfc;
      // A class not named here leaves the switch and counts as kScopeOtherResource; the serial,
      // TCPIP and USB cases have no such way out.
      break;
    case kIntfVxi:
    case kIntfGpibVxi:
      if (c == "INSTR") return kScopeVxiInstr;
      if (c == "BACKPLANE") return kScopeVxiBackplane;
      break;
    case kIntfAsrl:
      return kScopeAsrlInstr;
    case kIntfPxi:
      if (c == "INSTR") return kScopePxiInstr;
      if (c == "BACKPLANE") return kScopePxiBackplane;
      break;
    case kIntfTcpip:
      return c == "SOCKET" ? kScopeTcpipSocket : kScopeTcpipInstr;
    case kIntfUsb:
      return c == "RAW" ? kScopeUsbRaw : kScopeUsbInstr;
  }
  return kScopeOtherResource;
}

bool FitsType(AttrType type, int64_t n) {
  switch (type) {
    case AttrType::kUInt8: return n >= 0 && n <= 0xFF;
    case AttrType::kUInt16: return n >= 0 && n <= 0xFFFF;
    case AttrType::kInt16: return n >= -32768 && n <= 32767;
    case AttrType::kUInt32: return n >= 0 && n <= 0xFFFFFFFFLL;
    // Any 64 bits are a value: the upper half of the unsigned range is held as negative numbers.
    case AttrType::kUInt64: return true;
    case AttrType::kBoolean: return n == 0 || n == 1;
    case AttrType::kString: return false;
  }
  return false;
}

bool FromAttrState(AttrType type, ViAttrState state, int64_t* number) {
  uint64_t raw = static_cast<uint64_t>(state);
  // Going through intptr_t extends the sign from pointer width, so with 32-bit pointers 0xFFFFFFFF
  // becomes -1.
  int64_t asSigned = static_cast<int64_t>(static_cast<intptr_t>(state));
  switch (type) {
    case AttrType::kInt16:
      if (asSigned >= -32768 && asSigned <= 32767) {
        *number = asSigned;
        return true;
      }
      // The value as its bare 16 bits: 0xFFFF is 65535, too large for the test above, and becomes
      // -1 here. 0x10000 fits neither form and is refused.
      if (raw <= 0xFFFF) {
        *number = static_cast<int16_t>(static_cast<uint16_t>(raw));
        return true;
      }
      return false;
    case AttrType::kUInt64:
      *number = static_cast<int64_t>(raw);
      return true;
    case AttrType::kString:
      return false;
    default:
      if (raw > 0xFFFFFFFFull || !FitsType(type, static_cast<int64_t>(raw))) return false;
      *number = static_cast<int64_t>(raw);
      return true;
  }
}

void WriteAttribute(AttrType type, const AttrValue& value, void* out) {
  switch (type) {
    case AttrType::kUInt8: {
      uint8_t v = static_cast<uint8_t>(value.number);
      // Copied as bytes, so out needs no particular alignment.
      std::memcpy(out, &v, sizeof v);
      return;
    }
    case AttrType::kUInt16:
    // A boolean takes two bytes, like a 16-bit number.
    case AttrType::kBoolean: {
      uint16_t v = static_cast<uint16_t>(value.number);
      std::memcpy(out, &v, sizeof v);
      return;
    }
    case AttrType::kInt16: {
      int16_t v = static_cast<int16_t>(value.number);
      std::memcpy(out, &v, sizeof v);
      return;
    }
    case AttrType::kUInt32: {
      uint32_t v = static_cast<uint32_t>(value.number);
      std::memcpy(out, &v, sizeof v);
      return;
    }
    case AttrType::kUInt64: {
      uint64_t v = static_cast<uint64_t>(value.number);
      std::memcpy(out, &v, sizeof v);
      return;
    }
    case AttrType::kString: {
      // Keeps one byte for the terminator; a longer text is cut without notice.
      size_t n = std::min(value.text.size(), kBufferLength - 1);
      std::memcpy(out, value.text.data(), n);
      static_cast<char*>(out)[n] = '\0';
      return;
    }
  }
}

AttrValue DefaultValue(const AttributeInfo& info) {
  switch (info.id) {
    case kAttrSlot:
    case kAttrMainframeLa:
    case kAttrPxiChassis:
    case kAttrPxiSlotLwidth:
    case kAttrPxiMaxLwidth:
    case kAttrPxiActualLwidth:
      return AttrValue::Number(-1);
    default:
      break;
  }
  return info.type == AttrType::kString ? AttrValue::Text("") : AttrValue::Number(0);
}

}  // namespace simvisa
