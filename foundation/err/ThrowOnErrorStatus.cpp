#include "foundation/err/ThrowOnErrorStatus.h"

#include <exception>

#include "foundation/err/Exception.h"

namespace zuerr {

ThrowOnErrorStatus::ThrowOnErrorStatus() noexcept : uncaughtAtStart_(std::uncaught_exceptions()) {}

ThrowOnErrorStatus::~ThrowOnErrorStatus() noexcept(false) {
  // Counting in-flight exceptions (rather than asking whether there is any) keeps a scope
  // opened inside a destructor during unwinding able to report its own error.
  if (status_.IsError() && std::uncaught_exceptions() <= uncaughtAtStart_) {
    throw Exception(status_);
  }
}

}  // namespace zuerr
