// GrowableArray: a heap array of trivially copyable values that reports, rather than throws,
// when it cannot grow.
//
// Growth rule: a new capacity is at least 127, at least the size asked for, and at least one
// and a half times the old capacity, so repeated appends cost amortised constant time.
//
// Thread-safety: one thread at a time.
// Failures: Reserve and Append return false and record -52000 "zuapalerr_memoryFull" in the
// status when memory runs out; the contents stay as they were.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "foundation/err/StandardReports.h"

namespace zu::htl {

template <typename T>
class GrowableArray {
  static_assert(std::is_trivially_copyable_v<T>, "moved with realloc");

 public:
  GrowableArray() = default;
  ~GrowableArray() { std::free(data_); }
  GrowableArray(const GrowableArray&) = delete;
  GrowableArray& operator=(const GrowableArray&) = delete;

  // Makes room for at least `count` values.
  bool Reserve(size_t count, zuerr::ErrorStatus& status) {
    if (count <= capacity_) return true;
    size_t wanted = capacity_ + capacity_ / 2;
    if (wanted < count) wanted = count;
    if (wanted < 127) wanted = 127;
    if (wanted > static_cast<size_t>(-1) / sizeof(T)) {
      zuerr::ReportMemoryFull(status);
      return false;
    }
    T* grown = static_cast<T*>(std::realloc(data_, wanted * sizeof(T)));
    if (grown == nullptr) {
      zuerr::ReportMemoryFull(status);
      return false;
    }
    data_ = grown;
    capacity_ = wanted;
    return true;
  }

  bool Append(const T& value, zuerr::ErrorStatus& status) {
    if (!Reserve(size_ + 1, status)) return false;
    data_[size_++] = value;
    return true;
  }

  void Clear() { size_ = 0; }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  T& operator[](size_t index) { return data_[index]; }
  const T& operator[](size_t index) const { return data_[index]; }

 private:
  size_t capacity_ = 0;
  size_t size_ = 0;
  T* data_ = nullptr;  // null iff capacity_ == 0
};

}  // namespace zu::htl
