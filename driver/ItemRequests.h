// Reading the fields of a request bag (a new item, or the changed settings of one) and
// checking them before anything reaches the configuration file.
//
// Thread-safety: the bag's own; no state. Failures: std::bad_alloc only; everything else is
// the returned result.
#pragma once

#include <cstdint>
#include <string>

#include "zuvisa/PropertyBag.h"

namespace zu::driver {

// A TCPIP resource as a request describes it, and its name by the naming rule.
struct TcpipRequest {
  std::string host;
  std::string deviceName;
  uint32_t port = 0;
  std::string name;
};

// Host from TagHostName (TagIpAddress when that cannot be read; the second failure is
// returned when neither can), TagTcpipDeviceName and TagTcpipPort (missing: "" and 0).
// Checks, in this order: host text (VQ_E_INVALID_VALUE), port above 65535
// (VQ_E_INVALID_VALUE), port together with a device name (VQ_E_INVALID_COMBINATION), device
// text (VQ_E_INVALID_VALUE), and a name that does not fit a resource name
// (VQ_E_INVALID_VALUE).
HRESULT ReadTcpipRequest(IvqSysPropertyBag* bag, TcpipRequest* request);

// What a change of an existing item asks for, read from its bag at once, before any lock of
// the driver or the configuration file is taken: a host thread that holds the bag (LockBag)
// while it waits for one of those locks cannot then wait for a thread that holds them.
// Each part keeps the result of its read, for the change to report in its own order.
struct ItemChangeRequest {
  HRESULT kindRead = S_OK;
  int64_t kind = 0;
  HRESULT serialRead = S_OK;  // serial kind: the first failed read of the five settings
  uint32_t serial[5] = {0, 0, 0, 0, 0};  // baud rate, data bits, parity, stop bits, flow
  HRESULT tcpipRead = S_OK;   // TCPIP kind: ReadTcpipRequest's result
  TcpipRequest tcpip;
};
ItemChangeRequest ReadItemChangeRequest(IvqSysPropertyBag* bag);

// A text or number that may be missing: VQ_E_PROPERTY_NOT_FOUND leaves `fallback` and gives
// S_OK; any other failure of the bag is returned.
HRESULT ReadOptionalString(IvqSysPropertyBag* bag, PropertyTag tag, const std::string& fallback,
                           std::string* value);
HRESULT ReadOptionalULong(IvqSysPropertyBag* bag, PropertyTag tag, uint32_t fallback,
                          uint32_t* value);

}  // namespace zu::driver
