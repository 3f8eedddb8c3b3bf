/*
 * Gives each exception its own report, taken from a status or copied from another exception, and
 * keeps what() non-null.
 */
#include "foundation/err/Exception.h"

namespace zuerr {

ExceptionBase::ExceptionBase(ErrorStatus& source) noexcept { status_.TakeFrom(source); }

ExceptionBase::ExceptionBase(const ExceptionBase& other) noexcept {
  status_.CopyFrom(other.status_);
}

const char* Exception::what() const noexcept {
  return status_.json() != nullptr ? status_.json() : "";
}

}  // namespace zuerr
