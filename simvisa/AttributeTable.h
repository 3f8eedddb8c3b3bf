// The attributes the library knows: identifier, standard name, value type, whether a
// caller may set it, and the kinds of session it belongs to; plus the typed copy of a value
// into the caller's buffer (a ViUInt8 attribute writes one byte, a ViUInt16 exactly two, a string at most
// 256 including its terminator).
//
// The table is constant; every function here is safe from any thread.
#pragma once
#include <cstdint>
#include <string>

#include "simvisa/ResourceName.h"
#include "simvisa/SimVisaExports.h"

namespace simvisa {

// VI_ATTR_IO_PROT and the two protocols a session here can have: VI_PROT_NORMAL, and
// VI_PROT_4882_STRS (488.2 strings: a socket's status byte is asked for with "*STB?").
constexpr ViAttr kAttrIoProt = 0x3FFF001Cu;
constexpr uint16_t kProtNormal = 1;
constexpr uint16_t kProt4882Strings = 4;

enum class AttrType { kUInt8, kUInt16, kInt16, kUInt32, kUInt64, kBoolean, kString };

// Kinds of session, as bits: an attribute applies to the kinds in its scope.
enum Scope : uint32_t {
  kScopeGpibInstr = 1u << 0,
  kScopeGpibIntfc = 1u << 1,
  kScopeVxiInstr = 1u << 2,  // VXI and GPIB-VXI instruments
  kScopeVxiBackplane = 1u << 3,
  kScopeAsrlInstr = 1u << 4,
  kScopePxiInstr = 1u << 5,
  kScopePxiBackplane = 1u << 6,
  kScopeTcpipInstr = 1u << 7,
  kScopeTcpipSocket = 1u << 8,
  kScopeUsbInstr = 1u << 9,
  kScopeUsbRaw = 1u << 10,
  kScopeOtherResource = 1u << 11,  // MEMACC, SERVANT and other classes
  kScopeResourceManager = 1u << 12,
  kScopeAnyResource = (1u << 12) - 1,
};

struct AttributeInfo {
  ViAttr id;
  const char* name;  // standard name, or the hexadecimal id for attributes outside the standard
  AttrType type;
  bool writable;
  uint32_t scope;
};

// A value held for an attribute: a number (kept as the 64 bits of its type) or a text.
struct AttrValue {
  bool isText = false;
  int64_t number = 0;
  std::string text;

  static AttrValue Number(int64_t n) {
    AttrValue v;
    v.number = n;
    return v;
  }
  static AttrValue Text(std::string t) {
    AttrValue v;
    v.isText = true;
    v.text = std::move(t);
    return v;
  }
};

// Null when the identifier or name is unknown.
const AttributeInfo* FindAttribute(ViAttr id);
const AttributeInfo* FindAttributeByName(const std::string& name);

// True for an attribute of the resource that every session shares (the serial line's
// settings): a lock of another session keeps it from being set. The others are local to a
// session (time-out, termination, END, protocol, user data) and stay settable under a lock.
bool IsGlobalAttribute(ViAttr id);

// The scope bit of a resource session with this name.
uint32_t ScopeOf(const ResourceName& name);

// True when number is a value of the attribute's type (texts only for kString).
bool FitsType(AttrType type, int64_t number);

// Turns the ViAttrState given to viSetAttribute into a value of the type; false when it
// does not fit (a signed 16-bit value may come sign-extended or as its 16 bits).
bool FromAttrState(AttrType type, ViAttrState state, int64_t* number);

// Copies value into out as the type prescribes. REQUIRES: out is not null; a kString
// buffer holds 256 bytes.
void WriteAttribute(AttrType type, const AttrValue& value, void* out);

// Default of an attribute that nobody described: 0, "" or false, with the standard's
// "unknown" values (-1) for slot, mainframe address, chassis and link widths.
AttrValue DefaultValue(const AttributeInfo& info);

}  // namespace simvisa
