#include "simvisa/StatusText.h"

#include <cstdint>
#include <cstdio>

namespace simvisa {

namespace {
struct StatusEntry {
  uint32_t code;
  const char* text;
};

constexpr StatusEntry kStatuses[] = {
    {0x00000000u, "VI_SUCCESS: Operation completed successfully."},
    {0x3FFF0002u, "VI_SUCCESS_EVENT_EN: Specified event is already enabled."},
    {0x3FFF0003u, "VI_SUCCESS_EVENT_DIS: Specified event is already disabled."},
    {0x3FFF0004u, "VI_SUCCESS_QUEUE_EMPTY: Operation completed successfully, but the queue was "
                  "already empty."},
    {0x3FFF0005u, "VI_SUCCESS_TERM_CHAR: The specified termination character was read."},
    {0x3FFF0006u, "VI_SUCCESS_MAX_CNT: The number of bytes read is equal to the input count."},
    {0x3FFF0082u, "VI_WARN_NULL_OBJECT: The specified object reference is uninitialized."},
    {0x3FFF0085u, "VI_WARN_UNKNOWN_STATUS: The status code passed to the operation could not "
                  "be interpreted."},
    {0x3FFF0099u, "VI_SUCCESS_NESTED_SHARED: Operation completed successfully, and this "
                  "session has nested shared locks."},
    {0x3FFF009Au, "VI_SUCCESS_NESTED_EXCLUSIVE: Operation completed successfully, and this "
                  "session has nested exclusive locks."},
    {0xBFFF0000u, "VI_ERROR_SYSTEM_ERROR: Unknown system error (miscellaneous error)."},
    {0xBFFF000Eu, "VI_ERROR_INV_OBJECT: The given session or object reference is invalid."},
    {0xBFFF000Fu, "VI_ERROR_RSRC_LOCKED: Specified type of lock cannot be obtained, or "
                  "specified operation cannot be performed, because the resource is locked."},
    {0xBFFF0010u, "VI_ERROR_INV_EXPR: Invalid expression specified for search."},
    {0xBFFF0011u, "VI_ERROR_RSRC_NFOUND: Insufficient location information or resource not "
                  "present in the system."},
    {0xBFFF0012u, "VI_ERROR_INV_RSRC_NAME: Invalid resource reference specified. Parsing "
                  "error."},
    {0xBFFF0013u, "VI_ERROR_INV_ACC_MODE: Invalid access mode."},
    {0xBFFF0015u, "VI_ERROR_TMO: Timeout expired before operation completed."},
    {0xBFFF001Du, "VI_ERROR_NSUP_ATTR: The specified attribute is not defined or supported by "
                  "the referenced session, event, or find list."},
    {0xBFFF001Eu, "VI_ERROR_NSUP_ATTR_STATE: The specified state of the attribute is not "
                  "valid, or is not supported as defined by the session, event, or find list."},
    {0xBFFF001Fu, "VI_ERROR_ATTR_READONLY: The specified attribute is read-only."},
    {0xBFFF0020u, "VI_ERROR_INV_LOCK_TYPE: The specified type of lock is not supported by "
                  "this resource."},
    {0xBFFF0021u, "VI_ERROR_INV_ACCESS_KEY: The access key to the resource associated with the "
                  "specified session is invalid."},
    {0xBFFF0026u, "VI_ERROR_INV_EVENT: Specified event type is not supported by the resource."},
    {0xBFFF0027u, "VI_ERROR_INV_MECH: Invalid mechanism specified."},
    {0xBFFF002Fu, "VI_ERROR_NENABLED: The session must be enabled for events of the specified "
                  "type in order to receive them."},
    {0xBFFF0030u, "VI_ERROR_ABORT: User abort occurred during transfer."},
    {0xBFFF003Au, "VI_ERROR_INV_SETUP: Unable to start operation because setup is invalid (due "
                  "to attributes being set to an inconsistent state)."},
    {0xBFFF003Cu, "VI_ERROR_ALLOC: Insufficient system resources to perform necessary memory "
                  "allocation."},
    {0xBFFF003Du, "VI_ERROR_INV_MASK: Invalid buffer mask specified."},
    {0xBFFF003Eu, "VI_ERROR_IO: Could not perform operation because of I/O error."},
    {0xBFFF0067u, "VI_ERROR_NSUP_OPER: The given session or object reference does not support "
                  "this operation."},
    {0xBFFF0071u, "VI_ERROR_USER_BUF: A specified user buffer is not valid or cannot be "
                  "accessed for the required size."},
    {0xBFFF0072u, "VI_ERROR_RSRC_BUSY: The resource is valid, but VISA cannot currently access "
                  "it."},
    {0xBFFF009Cu, "VI_ERROR_SESN_NLOCKED: The current session did not have a lock on the "
                  "resource."},
    {0xBFFF00A5u, "VI_ERROR_INTF_NUM_NCONFIG: The interface type is valid but the specified "
                  "interface number is not configured."},
    {0xBFFF00A6u, "VI_ERROR_CONN_LOST: The connection for the given session has been lost."},
};
}  // namespace

bool DescribeStatus(ViStatus status, std::string* text) {
  for (const StatusEntry& e : kStatuses) {
    if (static_cast<ViStatus>(e.code) == status) {
      *text = e.text;
      return true;
    }
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
  *text = std::string("Unknown status code ") + hex + ".";
  return false;
}

}  // namespace simvisa
