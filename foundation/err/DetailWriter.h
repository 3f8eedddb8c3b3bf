// DetailWriter: appends members to the report of an ErrorStatus, growing its buffer as needed.
//
// Each call inserts one member with the jsonz builder; when the buffer is too small the status
// grows to at least twice its capacity less 2 bytes and the insertion is repeated. The writer
// keeps its place as an offset, so growing (which moves the buffer) does not lose it.
//
// Thread-safety: one thread, like the status it writes to.
// Failures: when the status cannot grow, the member and all later ones are dropped (ok()
// becomes false); the text stays valid JSON and the code is untouched. Never throws.
#pragma once

#include <cstddef>

#include "foundation/err/ErrorStatus.h"

namespace zuerr {

class DetailWriter {
 public:
  // Writes at `position`, a place inside status.json() (DetailCursor() for a new top-level
  // member). A null position gives a writer that writes nothing.
  DetailWriter(ErrorStatus& status, char* position);

  // Adds an object member and continues inside it.
  DetailWriter& Object(const char* key);
  // Adds an array member and continues inside it (members then need a null key).
  DetailWriter& Array(const char* key);
  DetailWriter& String(const char* key, const char* value);
  DetailWriter& Int(const char* key, int value);
  DetailWriter& Unsigned(const char* key, unsigned value);
  DetailWriter& Int64(const char* key, long long value);
  DetailWriter& UInt64(const char* key, unsigned long long value);
  DetailWriter& Double(const char* key, double value);
  DetailWriter& Bool(const char* key, bool value);
  DetailWriter& Null(const char* key);

  // False once a member had to be dropped for lack of memory.
  bool ok() const { return ok_; }

 private:
  template <typename Insert>
  DetailWriter& Apply(Insert insert);

  ErrorStatus& status_;
  size_t offset_;  // position inside status_.json(); meaningful only while ok_
  bool ok_;
};

}  // namespace zuerr
