// The COM-style object model: reference-counting roots, interface tables and CZUComObject,
// the class actually instantiated for every object handed across the host boundary.
//
// An implementation class derives from its interfaces and virtually from
// CZUComObjectRootEx<CZUComMultiThreadModelNoCS>, declares a virtual destructor and a member
// `const ZUComInterfaceEntry* GetInterfaceTable()` (built with ZU_COM_INTERFACE_ENTRY, the
// first entry also serving IUnknown). CZUComObject<Impl> then supplies QueryInterface, AddRef
// and Release for all of its interfaces; the object deletes itself on the last Release.
// An implementation class may declare `bool FinalRelease() noexcept` (hiding the root's): it
// runs on the last Release while the whole object still exists, before any destructor, so it
// can stop threads that call into the object. References taken and dropped while it runs do
// not end the object's life a second time. It returns false when it has taken over the
// deletion itself (the object is then deleted through its virtual destructor later).
//
// Counts start at 0; the creator takes the first reference. Every count change is made under
// the one process-wide CZUMutex, so counting is safe from any thread; objects have no other
// lock of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "expert/objmodel/AllocationFaults.h"
#include "expert/objmodel/BoundaryCall.h"
#include "expert/objmodel/CZUMutex.h"
#include "zuvisa/InterfaceIds.h"
#include "zuvisa/Result.h"
#include "zuvisa/Unknown.h"

// Kinds of interface table entries.
inline constexpr int32_t kZUComEntryEnd = 0;
inline constexpr int32_t kZUComEntryPlain = 1;  // interface = object address + offset

struct ZUComInterfaceEntry {
  const IID* iid;
  std::ptrdiff_t offset;
  int32_t kind;
};

// True for the IUnknown identifier in its standard form (bytes 8..11 C0 00 00 00) and in the
// form with 00 C0 00 00 that some hosts send.
bool IsIUnknownIid(const IID& iid) noexcept;

// The interface of `object` with identifier `iid` according to `table`, or null.
// IUnknown gives the first entry's interface. Adds no reference.
void* ZUComFindInterface(void* object, const ZUComInterfaceEntry* table, const IID& iid) noexcept;

// Offset of interface `I` inside the object that `self` points to.
template <class I, class T>
std::ptrdiff_t ZUComOffsetOf(T* self) noexcept {
  return reinterpret_cast<char*>(static_cast<I*>(self)) - reinterpret_cast<char*>(self);
}

#define ZU_COM_INTERFACE_ENTRY(Interface) \
  ZUComInterfaceEntry { &IID_##Interface, ZUComOffsetOf<Interface>(this), kZUComEntryPlain }
#define ZU_COM_INTERFACE_TABLE_END \
  ZUComInterfaceEntry { nullptr, 0, kZUComEntryEnd }

// Threading model without a lock per object: counts change under the process-wide mutex.
struct CZUComMultiThreadModelNoCS {
  static int32_t Increment(int32_t* count) noexcept {
    CZUMutexLock lock(CZUMutex::ProcessMutex());
    return ++*count;
  }
  // Returns the new count, or -1 (and leaves the count at 0) when it was already 0: a release
  // the caller did not own, which is ignored rather than destroying the object twice.
  // `*last` tells whether this release ended the object's life: the count reached 0 and
  // `*ended` was still clear (it is then set, so the count reaching 0 again after an AddRef
  // made during the final release ends nothing).
  static int32_t Decrement(int32_t* count, bool* ended, bool* last) noexcept {
    CZUMutexLock lock(CZUMutex::ProcessMutex());
    *last = false;
    if (*count <= 0) return -1;
    if (--*count == 0 && !*ended) {
      *ended = true;
      *last = true;
    }
    return *count;
  }
};

class CZUComObjectRootBase {
 public:
  // The count as it is now; only meaningful while no other thread changes it.
  int32_t RefCountSnapshot() const noexcept { return refCount; }

  // Runs on the last Release before the object is deleted; see the top of this file.
  bool FinalRelease() noexcept { return true; }

 protected:
  CZUComObjectRootBase() = default;
  ~CZUComObjectRootBase() = default;

  int32_t refCount = 0;
  bool lifeEnded = false;  // set by the release that ended the object's life; under the mutex
};

template <class ThreadModel>
class CZUComObjectRootEx : public CZUComObjectRootBase {
 public:
  int32_t InternalAddRef() noexcept { return ThreadModel::Increment(&refCount); }
  // `*last` is set when this release ended the object's life (see Decrement).
  int32_t InternalRelease(bool* last) noexcept {
    return ThreadModel::Decrement(&refCount, &lifeEnded, last);
  }

 protected:
  CZUComObjectRootEx() = default;
  ~CZUComObjectRootEx() = default;
};

template <class Impl>
class CZUComObject final : public Impl {
 public:
  template <class... Args>
  explicit CZUComObject(Args&&... args) : Impl(std::forward<Args>(args)...) {}
  ~CZUComObject() override = default;

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    void* found = ZUComFindInterface(static_cast<Impl*>(this), this->GetInterfaceTable(), iid);
    if (found == nullptr) return E_NOINTERFACE;
    this->InternalAddRef();
    *object = found;
    return S_OK;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(this->InternalAddRef()); }
  uint32_t Release() override {
    bool last = false;
    const int32_t count = this->InternalRelease(&last);
    // The hook sees the whole object: threads that call into it are stopped before the
    // destructors of CZUComObject and Impl make its interfaces unusable.
    if (last && this->FinalRelease()) delete this;
    return count < 0 ? 0 : static_cast<uint32_t>(count);
  }

  // Creates an object with count 0 for the caller to AddRef. Null `out` gives E_POINTER;
  // allocation failure E_OUTOFMEMORY; a thrown code that code; other failures E_FAIL.
  // *out is null on every failure.
  template <class... Args>
  static HRESULT CreateInstance(CZUComObject** out, Args&&... args) noexcept {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return zu::objmodel::CallAtBoundary([&]() -> HRESULT {
      zu::objmodel::CheckAllocation();
      auto* created = new CZUComObject(std::forward<Args>(args)...);
      if (created->RefCountSnapshot() != 0) {
        // A constructor that kept a reference would leak the object.
        delete created;
        return E_FAIL;
      }
      *out = created;
      return S_OK;
    });
  }

  // Creates an object that arrives with one reference (the caller's).
  // Throws E_OUTOFMEMORY as a long when it cannot be allocated; other exceptions of the
  // constructor pass through.
  template <class... Args>
  static CZUComObject* CreateReferenced(Args&&... args) {
    CZUComObject* created = nullptr;
    try {
      zu::objmodel::CheckAllocation();
      created = new CZUComObject(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
      zu::objmodel::ThrowResult(E_OUTOFMEMORY);
    }
    created->InternalAddRef();
    return created;
  }
};

// A counted interface pointer for use inside the plug-in.
template <class T>
class ZUComPtr {
 public:
  ZUComPtr() noexcept = default;
  // Takes over one reference the caller owns.
  explicit ZUComPtr(T* owned) noexcept : p_(owned) {}
  ZUComPtr(const ZUComPtr& other) noexcept : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  ZUComPtr(ZUComPtr&& other) noexcept : p_(other.Detach()) {}
  ZUComPtr& operator=(ZUComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ZUComPtr() { Reset(); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // Drops the reference held.
  void Reset() noexcept {
    T* old = p_;
    p_ = nullptr;
    if (old != nullptr) old->Release();
  }
  // Adds a reference to `borrowed` and holds it.
  void AddRefAndHold(T* borrowed) noexcept {
    if (borrowed != nullptr) borrowed->AddRef();
    ZUComPtr(borrowed).swap(*this);
  }
  T* Detach() noexcept {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  // For an out-parameter of an interface call; drops what was held first.
  T** Receive() noexcept {
    Reset();
    return &p_;
  }
  void swap(ZUComPtr& other) noexcept { std::swap(p_, other.p_); }

 private:
  T* p_ = nullptr;
};
