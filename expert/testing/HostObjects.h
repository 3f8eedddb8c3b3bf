// The host's side of the boundary, for tests: the sinks a host hands to the expert, written
// against the public headers only, and helpers that drain what the expert hands back.
// Test support only (header-only).
//
// Thread-safety: the sinks may be called from any thread; the accessors take the same lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "zuvisa/zuvisa.h"

namespace zu::testing {

// Every name of `names`, which is then released and must be freed by that (null gives
// nothing).
inline std::vector<std::wstring> DrainNames(IvqSysEnumStringList* names, bool release = true) {
  std::vector<std::wstring> out;
  if (names == nullptr) return out;
  CzuBStr name;
  uint32_t fetched = 0;
  while (names->Next(1, &name, &fetched) == S_OK && fetched == 1) {
    out.emplace_back(name.get(), name.Length());
    name = CzuBStr();
  }
  if (release) {
    EXPECT_EQ(names->Release(), 0u) << "the expert kept a name list";
  }
  return out;
}

// Every tag of `tags`, which is then released and must be freed by that (null gives
// nothing).
inline std::vector<PropertyTag> DrainTags(IvqSysEnumPropertyTag* tags) {
  std::vector<PropertyTag> out;
  if (tags == nullptr) return out;
  PropertyTag tag = 0;
  uint32_t fetched = 0;
  while (tags->Next(1, &tag, &fetched) == S_OK && fetched == 1) out.push_back(tag);
  EXPECT_EQ(tags->Release(), 0u) << "the expert kept a tag list";
  return out;
}

// A host object's reference count; it says when its last reference went.
class HostObject {
 public:
  int32_t References() const { return refs_.load(); }
  int32_t Releases() const { return releases_.load(); }

 protected:
  uint32_t DoAddRef() { return static_cast<uint32_t>(++refs_); }
  uint32_t DoRelease() {
    ++releases_;
    return static_cast<uint32_t>(--refs_);
  }
  // The test owns the object and holds the first reference.
  std::atomic<int32_t> refs_{1};
  std::atomic<int32_t> releases_{0};
};

struct Notice {
  int32_t kind;
  std::vector<std::wstring> names;
  std::thread::id thread;
};

// Records every notice. The test owns it (one reference) and checks its count at the end.
class RecordingChangeSink : public ItemChangeSink, public HostObject {
 public:
  HRESULT QueryInterface(const IID&, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return DoAddRef(); }
  uint32_t Release() override { return DoRelease(); }

  HRESULT OnItemsChange(IvqSysExpert2* expert, int32_t kind,
                        IvqSysEnumStringList* names) override {
    Notice notice{kind, DrainNames(names, false), std::this_thread::get_id()};
    if (onNotice_) onNotice_(expert, notice);
    std::lock_guard<std::mutex> hold(mutex_);
    notices_.push_back(std::move(notice));
    arrived_.notify_all();
    return S_OK;
  }

  // Runs inside every notice before it is recorded. Set it before the sink is registered.
  void OnNotice(std::function<void(IvqSysExpert2*, const Notice&)> action) {
    onNotice_ = std::move(action);
  }
  std::vector<Notice> Notices() {
    std::lock_guard<std::mutex> hold(mutex_);
    return notices_;
  }
  // Waits until at least `count` notices were recorded.
  void WaitForNotices(size_t count) {
    std::unique_lock<std::mutex> hold(mutex_);
    arrived_.wait(hold, [&] { return notices_.size() >= count; });
  }
  // Waits until a notice of `kind` named `name`.
  void WaitForName(int32_t kind, const std::wstring& name) {
    std::unique_lock<std::mutex> hold(mutex_);
    arrived_.wait(hold, [&] {
      for (const Notice& notice : notices_) {
        for (const std::wstring& named : notice.names) {
          if (notice.kind == kind && named == name) return true;
        }
      }
      return false;
    });
  }

 private:
  std::function<void(IvqSysExpert2*, const Notice&)> onNotice_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Notice> notices_;
};

// Keeps every item of EnumerateItems (AddRef) until it is destroyed.
class CollectingItemSink : public ItemSink, public HostObject {
 public:
  ~CollectingItemSink() { Clear(); }
  HRESULT QueryInterface(const IID&, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return DoAddRef(); }
  uint32_t Release() override { return DoRelease(); }
  HRESULT AddItem(IvqSysPropertyBag4* item) override {
    item->AddRef();
    items.push_back(item);
    return S_OK;
  }
  // Releases the items; true when every one of them was freed by that (no one else holds it).
  bool Clear() {
    bool allFreed = true;
    for (IvqSysPropertyBag4* item : items) allFreed = item->Release() == 0 && allFreed;
    items.clear();
    return allFreed;
  }

  std::vector<IvqSysPropertyBag4*> items;
};

// Reads a property of a bag for checks; the defaults mark a failed read.
inline std::wstring StringOf(IvqSysPropertyBag* bag, PropertyTag tag) {
  CzuBStr value;
  if (FAILED(bag->GetString(tag, &value))) return L"<none>";
  return value.IsNull() ? L"" : std::wstring(value.get(), value.Length());
}
inline int64_t LongOf(IvqSysPropertyBag* bag, PropertyTag tag) {
  int32_t value = 0;
  if (SUCCEEDED(bag->GetLong(tag, &value))) return value;
  uint32_t unsignedValue = 0;
  if (SUCCEEDED(bag->GetULong(tag, &unsignedValue))) return unsignedValue;
  int32_t flag = 0;
  if (SUCCEEDED(bag->GetBool(tag, &flag))) return flag;
  return -999;
}

}  // namespace zu::testing
