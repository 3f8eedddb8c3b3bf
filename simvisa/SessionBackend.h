// What stands behind an open resource session: a simulated serial line, a tty, a TCP
// connection, a simulated instrument, or nothing (attributes that are all held values).
// The session keeps the attribute values; a backend applies the writable attributes that
// touch the device and reports what the device then holds, and offers the device's
// message I/O (MessageBackend.h) when it has any.
//
// Thread-safety: one thread at a time per backend (the session's mutex).
#pragma once
#include <cstdint>
#include <map>

#include "simvisa/AttributeTable.h"

namespace simvisa {

class MessageBackend;

class SessionBackend {
 public:
  virtual ~SessionBackend() = default;
  // Applies value to attr. Returns VI_ERROR_NSUP_ATTR when the backend has no part in attr
  // (the session then keeps the value itself), VI_ERROR_NSUP_ATTR_STATE when the device
  // refuses it. On success the values of the attributes the change touched are stored in
  // *values.
  virtual ViStatus Set(ViAttr attr, int64_t value, std::map<ViAttr, AttrValue>* values) = 0;

  // The message I/O of the device, owned by this backend (often the backend itself); null
  // when the session has none (viRead and the like then give VI_ERROR_NSUP_OPER).
  virtual MessageBackend* Messages() { return nullptr; }
};

}  // namespace simvisa
