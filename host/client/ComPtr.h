// ComPtr: the host's counted pointer to an interface of a plug-in or host object.
//
// Holds one reference; Release on destruction. `Put()` hands out the address of the raw pointer
// for an out-parameter (after releasing what was held), so results that arrive with one
// reference are adopted as they are. One owner at a time, like the interface pointer itself.
#pragma once

#include <utility>

#include "zuvisa/InterfaceIds.h"
#include "zuvisa/Unknown.h"

namespace visasys {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Adopts `raw` with the reference it carries.
  explicit ComPtr(T* raw) : raw_(raw) {}
  ComPtr(const ComPtr& other) : raw_(other.raw_) {
    if (raw_ != nullptr) raw_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(raw_, other.raw_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (raw_ != nullptr) std::exchange(raw_, nullptr)->Release();
  }
  T** Put() {
    Reset();
    return &raw_;
  }
  T* get() const { return raw_; }
  T* operator->() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }

 private:
  T* raw_ = nullptr;
};

// QueryInterface for `iid` into a ComPtr of U; the result code is returned, the pointer is
// null on failure.
template <typename U, typename T>
HRESULT QueryInto(T* object, const IID& iid, ComPtr<U>* out) {
  void* raw = nullptr;
  const HRESULT result = object->QueryInterface(iid, &raw);
  *out = ComPtr<U>(SUCCEEDED(result) ? static_cast<U*>(raw) : nullptr);
  return result;
}

}  // namespace visasys
