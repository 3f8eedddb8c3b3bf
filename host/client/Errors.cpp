/*
 * Turns result codes and exit statuses into HostError exceptions and the text that describes them.
 * Check is the gate for host-interface calls: a failing code becomes a HostError that keeps the
 * code, and a success comes back unchanged. Line later composes the message from the stored
 * operation, code and detail, asking ResultName for a name and ResultMeaning when no detail was
 * given. An error built without a code takes one from HostStatusCode, which puts the exit status
 * in the low 16 bits of a fixed base.
 */
#include "host/client/Errors.h"

#include "host/client/Text.h"
#include "zuvisa/Expert.h"

namespace visasys {

namespace {

// The low 16 bits must stay zero: HostStatusCode ORs the status in there, and ResultName compares
// the high half to recognise the host's own codes.
constexpr uint32_t kHostCodeBase = 0xA0560000u;

}  // namespace

HRESULT HostStatusCode(int status) {
  // Status 7 gives 0xA0560007; the mask keeps a larger or negative status from altering the base.
  return static_cast<HRESULT>(kHostCodeBase | (static_cast<uint32_t>(status) & 0xFFFFu));
}

std::string ResultName(HRESULT code) {
  if ((static_cast<uint32_t>(code) & 0xFFFF0000u) == kHostCodeBase) {
    switch (static_cast<uint32_t>(code) & 0xFFFFu) {
      case kExitRefused: return "VISASYS_E_REFUSED";
      case kExitUsage: return "VISASYS_E_USAGE";
      case kExitPlugin: return "VISASYS_E_PLUGIN";
      case kExitNoItem: return "VISASYS_E_NO_ITEM";
      case kExitFile: return "VISASYS_E_FILE";
      case kExitOutput: return "VISASYS_E_OUTPUT";
      case kExitNotPresent: return "VISASYS_E_NOT_PRESENT";
      case kExitBrokenPipe: return "VISASYS_E_BROKEN_PIPE";
      // A host code with another status goes on to the switch below, whose default gives its
      // number.
      default: break;
    }
  }
  switch (code) {
    case S_OK: return "S_OK";
    case S_FALSE: return "S_FALSE";
    case E_NOTIMPL: return "E_NOTIMPL";
    case E_NOINTERFACE: return "E_NOINTERFACE";
    case E_POINTER: return "E_POINTER";
    case E_FAIL: return "E_FAIL";
    case E_ACCESSDENIED: return "E_ACCESSDENIED";
    case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    case VQ_E_PROPERTY_TYPE_MISMATCH: return "VQ_E_PROPERTY_TYPE_MISMATCH";
    case VQ_E_PROPERTY_NOT_FOUND: return "VQ_E_PROPERTY_NOT_FOUND";
    case VQ_E_RESOURCE_NOT_ACCESSIBLE: return "VQ_E_RESOURCE_NOT_ACCESSIBLE";
    case VQ_E_INVALID_ALIAS: return "VQ_E_INVALID_ALIAS";
    case VQ_E_ALREADY_IN_USE: return "VQ_E_ALREADY_IN_USE";
    case VQ_E_INVALID_VALUE: return "VQ_E_INVALID_VALUE";
    case VQ_E_INVALID_COMBINATION: return "VQ_E_INVALID_COMBINATION";
    case VQ_E_NOT_DELETABLE: return "VQ_E_NOT_DELETABLE";
    case ZUVISA_E_NOT_INITIALIZED: return "ZUVISA_E_NOT_INITIALIZED";
    default: return HexCode(code);
  }
}

std::string ResultMeaning(HRESULT code) {
  switch (code) {
    case E_NOTIMPL: return "the plug-in does not provide this operation";
    case E_NOINTERFACE: return "the plug-in does not offer this interface";
    case E_POINTER: return "a required argument was missing";
    case E_FAIL: return "the plug-in reported an unspecified failure";
    case E_ACCESSDENIED: return "the VISA configuration file cannot be written";
    case E_OUTOFMEMORY: return "out of memory";
    case VQ_E_PROPERTY_TYPE_MISMATCH: return "a property has a value of another type";
    case VQ_E_PROPERTY_NOT_FOUND: return "a property is missing";
    case VQ_E_RESOURCE_NOT_ACCESSIBLE: return "no such resource, or it cannot be reached";
    case VQ_E_INVALID_ALIAS:
      return "an alias has at most 80 characters, each a letter, a digit, '-' or '_'";
    case VQ_E_ALREADY_IN_USE: return "already in use";
    case VQ_E_INVALID_VALUE: return "a value is not valid";
    case VQ_E_INVALID_COMBINATION: return "these values cannot be combined";
    case VQ_E_NOT_DELETABLE:
      return "only resources entered by hand and TCP/IP resources can be removed";
    case ZUVISA_E_NOT_INITIALIZED: return "the expert is not initialised";
    default: return {};
  }
}

HRESULT HostError::code() const { return hasCode_ ? code_ : HostStatusCode(status_); }

std::string HostError::codeName() const { return codeName_.empty() ? ResultName(code()) : codeName_; }

std::string HostError::Line() const {
  std::string line = what_;
  if (hasCode_) {
    line += ": " + codeName();
    // A code without a name already shows as its number, which is then not repeated in
    // parentheses.
    if (codeName() != HexCode(code_)) line += " (" + HexCode(code_) + ")";
  }
  // A stored detail wins. The general meaning stands in only when there is a code, and a code
  // without a listed meaning adds nothing.
  const std::string detail = !detail_.empty() || !hasCode_ ? detail_ : ResultMeaning(code_);
  if (!detail.empty()) line += ": " + detail;
  return line;
}

HRESULT Check(HRESULT result, const std::string& what, const std::string& detail,
              bool missingMeansNoItem) {
  if (FAILED(result)) {
    const bool noItem = missingMeansNoItem && result == VQ_E_RESOURCE_NOT_ACCESSIBLE;
    throw HostError(noItem ? kExitNoItem : kExitRefused, what, result, detail);
  }
  return result;
}

}  // namespace visasys
