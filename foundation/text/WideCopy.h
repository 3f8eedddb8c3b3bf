// WideCopy: the wide form of a UTF-8 text, for handing to a call that takes `const wchar_t*`.
//
// Short texts (resource names, identification fields) are widened into a buffer inside the
// object, so passing a value to a property bag costs no allocation; longer ones go to the
// heap. Conversion rules as Widen.
//
// Thread-safety: an object is used by one thread. Failures: std::bad_alloc for a long text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "rules/WideText.h"

namespace zu::dsc {

class WideCopy {
 public:
  explicit WideCopy(const std::string& narrow) {
    wchar_t* out = buffer_;
    if (narrow.size() >= kInline) {
      heap_.reset(new wchar_t[narrow.size() + 1]);
      out = heap_.get();
    }
    out[WidenInto(narrow.data(), narrow.size(), out)] = L'\0';
    text_ = out;
  }
  WideCopy(const WideCopy&) = delete;
  WideCopy& operator=(const WideCopy&) = delete;

  const wchar_t* c_str() const { return text_; }

 private:
  static constexpr size_t kInline = 96;

  wchar_t buffer_[kInline];
  std::unique_ptr<wchar_t[]> heap_;
  const wchar_t* text_;
};

}  // namespace zu::dsc
