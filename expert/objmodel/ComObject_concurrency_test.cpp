// Reference counts changed from several threads at once end at 0 exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "expert/objmodel/ComObject.h"
#include "expert/objmodel/CvqDynamicPropertyBag.h"
#include "expert/objmodel/Enumerators.h"

namespace {

class StartGate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return open_; });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

std::atomic<int> destroyedCount{0};

class Counted : public IvqSysEnumPropertyTag,
                public virtual CZUComObjectRootEx<CZUComMultiThreadModelNoCS> {
 public:
  virtual ~Counted() { destroyedCount.fetch_add(1); }
  const ZUComInterfaceEntry* GetInterfaceTable() {
    static const ZUComInterfaceEntry table[] = {ZU_COM_INTERFACE_ENTRY(IvqSysEnumPropertyTag),
                                                ZU_COM_INTERFACE_TABLE_END};
    return table;
  }
  HRESULT Next(uint32_t, PropertyTag*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT Skip(uint32_t) override { return E_NOTIMPL; }
  HRESULT Reset() override { return E_NOTIMPL; }
  HRESULT Clone(IvqSysEnumPropertyTag**) override { return E_NOTIMPL; }
};

// Every thread owns one reference and churns more (QueryInterface, AddRef, Release) before
// dropping its own; the creator drops its reference while they run. Whichever Release comes
// last sees 0, and only that one.
TEST(ComObjectConcurrency, CountEndsAtZeroExactlyOnce) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  for (int round = 0; round < 5; ++round) {
    destroyedCount = 0;
    IvqSysEnumPropertyTag* object = CZUComObject<Counted>::CreateReferenced();
    StartGate gate;
    std::atomic<int> zeros{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      object->AddRef();  // the thread's own
      threads.emplace_back([&] {
        gate.Wait();
        for (int i = 0; i < kPerThread; ++i) {
          void* extra = nullptr;
          ASSERT_EQ(object->QueryInterface(IID_IUnknown, &extra), S_OK);
          object->AddRef();
          EXPECT_GT(static_cast<IUnknown*>(extra)->Release(), 0u);
          EXPECT_GT(object->Release(), 0u);
        }
        if (object->Release() == 0) zeros.fetch_add(1);
      });
    }
    gate.Open();
    if (object->Release() == 0) zeros.fetch_add(1);
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(zeros.load(), 1);
    EXPECT_EQ(destroyedCount.load(), 1);
  }
}

// Objects handed between threads: bags and enumerators are released by other threads than
// the ones that made them.
TEST(ComObjectConcurrency, BagsAndEnumeratorsReleasedOnOtherThreads) {
  CvqDynamicPropertyBag* bag = zu::objmodel::CreatePropertyBag();
  ASSERT_EQ(bag->SetLong(1, 1), S_OK);
  ASSERT_EQ(bag->SetLong(2, 2), S_OK);
  IvqSysEnumPropertyTag* tags = nullptr;
  ASSERT_EQ(bag->GetTags(&tags), S_OK);
  StartGate gate;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    bag->AddRef();
    tags->AddRef();
    threads.emplace_back([&] {
      gate.Wait();
      for (int i = 0; i < 200; ++i) {
        IvqSysEnumPropertyTag* clone = nullptr;
        ASSERT_EQ(tags->Clone(&clone), S_OK);
        PropertyTag tag = 0;
        uint32_t fetched = 0;
        EXPECT_EQ(clone->Next(1, &tag, &fetched), S_OK);
        clone->Release();
        int32_t value = 0;
        EXPECT_EQ(bag->GetLong(2, &value), S_OK);
      }
      tags->Release();
      bag->Release();
    });
  }
  tags->Release();  // each thread holds a reference of its own
  gate.Open();
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(bag->Release(), 0u);
}

}  // namespace
