// What stands behind an open resource session: a simulated serial line, a tty, a TCP
// connection, or nothing (a simulated instrument whose attributes are all held values).
// The session keeps the attribute values; a backend applies the writable attributes that
// touch the device and reports what the device then holds.
//
// Thread-safety: one thread at a time per backend (the session's mutex).
#pragma once
#include <cstdint>
#include <map>

#include "simvisa/AttributeTable.h"

namespace simvisa {

class SessionBackend {
 public:
  virtual ~SessionBackend() = default;
  // Applies value to attr. Returns VI_ERROR_NSUP_ATTR when the backend has no part in attr
  // (the session then keeps the value itself), VI_ERROR_NSUP_ATTR_STATE when the device
  // refuses it. On success the values of the attributes the change touched are stored in
  // *values.
  virtual ViStatus Set(ViAttr attr, int64_t value, std::map<ViAttr, AttrValue>* values) = 0;
};

}  // namespace simvisa
