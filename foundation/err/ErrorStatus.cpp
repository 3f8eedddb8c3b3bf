/*
 * Keeps the first error's code and its JSON report. SetCode() decides whether a new outcome
 * counts, and SetError() and TakeFrom() touch the report only after it has agreed. Buffer growth
 * goes through reallocate_, also when a DetailWriter asks for it, so a pointer into the text is
 * stale after any call that may grow it.
 */
#include "foundation/err/ErrorStatus.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/err/DetailWriter.h"
#include "foundation/jsonz/TextBuilder.h"

namespace zuerr {
namespace {

constexpr unsigned kMinimumBuffer = 512;

// 512 stays 512 and 600 becomes 1024. The caller must keep size within INT_MAX: above 2^31 the
// doubling would wrap to 0 and never end.
unsigned BufferSizeFor(unsigned size) {
  if (size <= kMinimumBuffer) return kMinimumBuffer;
  unsigned buffer = kMinimumBuffer;
  while (buffer < size) buffer *= 2;  // size <= INT_MAX, so this stops at 2^31 at most
  return buffer;
}

}  // namespace

bool ErrorStatus::DefaultReallocate(ErrorStatus& status, unsigned size) {
  if (size == 0) {
    std::free(status.json_);
    status.SetBuffer(nullptr, 0);
    return true;
  }
  if (size > static_cast<unsigned>(INT_MAX)) return false;
  if (size <= status.capacity_) return true;
  const unsigned bufferSize = BufferSizeFor(size);
  char* buffer = static_cast<char*>(std::malloc(bufferSize));
  if (buffer == nullptr) return false;
  // The old text is copied before its buffer is freed, so a failure up to here leaves the status
  // untouched.
  if (!jsonz::PrepareBuffer(buffer, bufferSize, status.json_ != nullptr ? status.json_ : "{}")) {
    std::free(buffer);
    return false;
  }
  std::free(status.json_);
  status.SetBuffer(buffer, bufferSize);
  return true;
}

ErrorStatus::~ErrorStatus() {
  // Freed through the function that allocated it, which need not be the default one.
  if (json_ != nullptr) reallocate_(*this, 0);
}

bool ErrorStatus::SetCode(int code) {
  // From 0 to any other code, or from a warning to an error. With -5 set, neither -7 nor 0 is
  // taken.
  const bool takes = (code_ == 0 && code != 0) || (code_ > 0 && code < 0);
  if (!takes) return false;
  code_ = code;
  if (json_ != nullptr) jsonz::PrepareBuffer(json_, capacity_, "{}");
  return true;
}

bool ErrorStatus::ResetReport() {
  if (json_ == nullptr) return Grow(1);  // a new buffer starts as "{}"
  return jsonz::PrepareBuffer(json_, capacity_, "{}");
}

bool ErrorStatus::SetError(int code, const ErrorSite& site, bool* complete) {
  if (!SetCode(code)) {
    // A refused code leaves nothing to write, so the report counts as complete.
    if (complete != nullptr) *complete = true;
    return false;
  }
  bool ok = ResetReport();
  if (ok) {
    DetailWriter writer(*this, DetailCursor());
    if (site.errorConstant != nullptr) writer.String("error_constant", site.errorConstant);
    writer.String("file", site.file).Int("line", site.line).String("component", site.component);
    ok = writer.ok();
  }
  if (complete != nullptr) *complete = ok;
  return true;
}

char* ErrorStatus::DetailCursor() {
  if (json_ == nullptr && !Grow(1)) return nullptr;
  const size_t used = std::strlen(json_) + 2;  // the text's NUL and the final 'J'
  // "{}" needs 4 bytes and 2 spare, well within 512. FindRootEnd() runs after the growth because
  // the buffer may have moved.
  if (used + 2 > capacity_ && !Grow(capacity_ + 2)) return nullptr;
  return jsonz::FindRootEnd(json_);
}

bool ErrorStatus::CopyText(const char* text) {
  const size_t needed = std::strlen(text) + 2;
  if (needed > static_cast<size_t>(INT_MAX)) return false;
  if ((json_ == nullptr || capacity_ < needed) && !Grow(static_cast<unsigned>(needed))) {
    return false;
  }
  return jsonz::PrepareBuffer(json_, capacity_, text);
}

bool ErrorStatus::TakeFrom(ErrorStatus& source) {
  if (!SetCode(source.code_)) return false;
  // A buffer may change owner only when both sides would free it the same way. The source then
  // keeps its code but has no report.
  if (reallocate_ == source.reallocate_) {
    if (json_ != nullptr) reallocate_(*this, 0);
    SetBuffer(source.json_, source.capacity_);
    source.SetBuffer(nullptr, 0);
  } else if (source.json_ != nullptr) {
    // A failed copy loses only the text; the code has been taken, so the result is still true.
    CopyText(source.json_);
  }
  return true;
}

void ErrorStatus::CopyFrom(const ErrorStatus& source) {
  // Set directly, without SetCode(), and before the text, so the code survives when memory runs
  // out.
  code_ = source.code_;
  if (source.json_ != nullptr) CopyText(source.json_);
}

}  // namespace zuerr
