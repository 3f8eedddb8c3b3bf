// ThrowOnErrorStatus: a scope that owns a fresh ErrorStatus and throws zuerr::Exception at its
// end when the status holds an error.
//
// Pass it wherever an ErrorStatus& is expected. It does not throw while another exception
// started after it is propagating (that one wins and this report is dropped), so it is safe
// in code that runs during unwinding.
//
// Thread-safety: one thread.
#pragma once

#include "foundation/err/ErrorStatus.h"

namespace zuerr {

class ThrowOnErrorStatus {
 public:
  ThrowOnErrorStatus() noexcept;
  ~ThrowOnErrorStatus() noexcept(false);
  ThrowOnErrorStatus(const ThrowOnErrorStatus&) = delete;
  ThrowOnErrorStatus& operator=(const ThrowOnErrorStatus&) = delete;

  ErrorStatus& status() { return status_; }
  operator ErrorStatus&() { return status_; }

 private:
  ErrorStatus status_;
  int uncaughtAtStart_;  // exceptions already in flight when the scope began
};

}  // namespace zuerr
