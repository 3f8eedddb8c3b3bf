// ErrorStatus: the outcome of an operation as a code plus a JSON report of the first error.
//
// Code 0 is success, a positive code a warning, a negative code an error. The code moves only
// from success to warning or error, or from warning to error: the first error wins and stays.
// The report is a JSON object in a buffer laid out for the jsonz builder (foundation/jsonz),
// grown through the status's `reallocate` function, so tests can install one that fails.
//
// Thread-safety: one thread at a time.
// Failures: running out of memory never throws; the code is still set and the report may lack
// members. A status frees its buffer when it is destroyed.
#pragma once

#include "foundation/err/ErrorSite.h"

namespace zuerr {

class ErrorStatus {
 public:
  // Grows the buffer to at least `size` bytes keeping the text, or frees it when size is 0.
  // Returns false, leaving the status as it was, when it cannot.
  using Reallocate = bool (*)(ErrorStatus& status, unsigned size);

  // Frees on 0; otherwise allocates 512 bytes, or the next power of two above 512, and keeps
  // the text ("{}" when there was none). Sizes not above the capacity do nothing; sizes that
  // are negative as a signed int fail.
  static bool DefaultReallocate(ErrorStatus& status, unsigned size);

  ErrorStatus() noexcept = default;
  explicit ErrorStatus(Reallocate reallocate) noexcept : reallocate_(reallocate) {}
  ~ErrorStatus();
  ErrorStatus(const ErrorStatus&) = delete;
  ErrorStatus& operator=(const ErrorStatus&) = delete;

  int code() const { return code_; }
  bool IsError() const { return code_ < 0; }
  // The report, or null when there is none.
  const char* json() const { return json_; }
  unsigned capacity() const { return capacity_; }
  Reallocate reallocate() const { return reallocate_; }

  // True when the code changed (see the class comment); the report is then reset to "{}".
  bool SetCode(int code);

  // SetCode, and when that took the code, a fresh report with "error_constant" (unless the
  // site has none), "file", "line" and "component". `complete`, when given, becomes false when
  // memory ran out while writing the report. Returns SetCode's result: add detail only on true.
  bool SetError(int code, const ErrorSite& site, bool* complete = nullptr);

  // The position just before the root object's closing brace, with room for 2 more bytes;
  // null when no buffer could be had. Insert detail there through a DetailWriter.
  char* DetailCursor();

  // Grows the buffer to at least `size` bytes (through reallocate).
  bool Grow(unsigned size) { return reallocate_(*this, size); }

  // Takes `source`'s outcome: SetCode(source.code()); when that changed the code, takes over
  // the source's buffer if both share a reallocate function, otherwise copies its text.
  bool TakeFrom(ErrorStatus& source);

  // Sets code and text of a fresh status to those of `source` (for copies of exceptions).
  // REQUIRES: this status is success with no buffer.
  void CopyFrom(const ErrorStatus& source);

  // For Reallocate functions: installs a new buffer (or null) and its capacity. The previous
  // buffer is the caller's to free.
  void SetBuffer(char* json, unsigned capacity) {
    json_ = json;
    capacity_ = capacity;
  }

 private:
  bool ResetReport();  // text back to "{}", allocating the buffer when needed
  bool CopyText(const char* text);

  int code_ = 0;
  unsigned capacity_ = 0;
  Reallocate reallocate_ = &ErrorStatus::DefaultReallocate;
  char* json_ = nullptr;  // null iff capacity_ == 0
};

}  // namespace zuerr
