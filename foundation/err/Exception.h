// zuerr::Exception: an ErrorStatus that ended in error, raised as a C++ exception.
//
// what() is the status's JSON report ("" when it has none). The exception owns its own copy
// of the report and frees it when destroyed.
//
// Thread-safety: immutable after construction. Failures: construction and copying never
// throw; a copy made without memory keeps the code and has an empty text.
#pragma once

#include <exception>

#include "foundation/err/ErrorStatus.h"

namespace zuerr {

class ExceptionBase {
 public:
  // Takes over `source`'s outcome (its buffer moves here when the allocators match).
  explicit ExceptionBase(ErrorStatus& source) noexcept;
  ExceptionBase(const ExceptionBase& other) noexcept;
  ExceptionBase& operator=(const ExceptionBase&) = delete;
  virtual ~ExceptionBase() = default;

  const ErrorStatus& status() const { return status_; }
  int code() const { return status_.code(); }

 protected:
  ErrorStatus status_;
};

class Exception : public virtual ExceptionBase, public std::exception {
 public:
  explicit Exception(ErrorStatus& source) noexcept : ExceptionBase(source) {}
  Exception(const Exception& other) noexcept : ExceptionBase(other), std::exception(other) {}

  const char* what() const noexcept override;
};

}  // namespace zuerr
