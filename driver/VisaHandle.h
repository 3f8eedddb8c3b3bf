// VisaHandle: a VISA session or find list, closed through the driver's call table when the
// handle goes out of scope, on every path, thrown exceptions included.
//
// Thread-safety: one owner. Failures: none (the close's status is not looked at: nothing is
// left to do about a handle that will not close).
#pragma once

#include "driver/DriverCalls.h"
#include "foundation/visa/VisaTypes.h"

namespace zu::driver {

class VisaHandle {
 public:
  VisaHandle() = default;
  ~VisaHandle() { Close(); }
  VisaHandle(const VisaHandle&) = delete;
  VisaHandle& operator=(const VisaHandle&) = delete;

  // Takes over `object` (0: none); closes any held one.
  void Adopt(ViObject object) {
    Close();
    object_ = object;
  }
  ViObject get() const { return object_; }
  explicit operator bool() const { return object_ != 0; }

  void Close() {
    if (object_ != 0) Calls().viClose(object_);
    object_ = 0;
  }

 private:
  ViObject object_ = 0;
};

// viOpen of `name` on the resource manager `rm`; *session holds the new session on success
// and nothing otherwise. The library's status.
inline ViStatus OpenSession(ViSession rm, const char* name, ViAccessMode mode,
                            VisaHandle* session) {
  ViSession opened = 0;
  const ViStatus status = Calls().viOpen(rm, name, mode, 0, &opened);
  session->Adopt(status >= 0 ? opened : 0);
  return status;
}

// viFindRsrc of `expression`; *list holds the find list on success and nothing otherwise.
// `description` is a buffer of kVisaBufferSize + 1 bytes. The library's status.
inline ViStatus FindFirst(ViSession rm, const char* expression, VisaHandle* list,
                          uint32_t* count, char* description) {
  ViFindList found = 0;
  const ViStatus status = Calls().viFindRsrc(rm, expression, &found, count, description);
  list->Adopt(status >= 0 ? found : 0);
  return status;
}

}  // namespace zu::driver
