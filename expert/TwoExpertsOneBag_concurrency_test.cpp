// Two experts in one process share the configuration file's save lock. A host thread that
// holds a request bag (LockBag) and then changes an alias through the second expert must not
// wait for the first expert's change of an item, which waits to read that bag: both changes
// end, and both are made.
//
// The test's waits are bounded; should the two changes wait for each other for ever, the test
// reports it and ends the process (nothing could end those waits).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "expert/testing/HostSession.h"
#include "zuvisa/zuvisa.h"
#include "foundation/testing/OneShotSignal.h"

namespace {

constexpr auto kGuard = std::chrono::seconds(60);  // against a hang, not a measure of time

using Signal = zu::testing::OneShotSignal;

// A host's request bag that says when the expert first reads it, then reads the bag behind.
class ReadReportingBag : public IvqSysPropertyBag {
 public:
  ReadReportingBag(IvqSysPropertyBag4* inner, Signal* read) : inner_(inner), read_(read) {}

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IvqSysPropertyBag) {
      *object = static_cast<IvqSysPropertyBag*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override { return --references_; }  // lives on the test's stack

  HRESULT GetTags(IvqSysEnumPropertyTag** tags) override { return Read()->GetTags(tags); }
  HRESULT HasTag(PropertyTag tag) override { return Read()->HasTag(tag); }
  HRESULT GetType(PropertyTag tag, int32_t* type) override { return Read()->GetType(tag, type); }
  HRESULT Remove(PropertyTag tag) override { return inner_->Remove(tag); }
  HRESULT Clear() override { return inner_->Clear(); }
  HRESULT SetBool(PropertyTag tag, int32_t v) override { return inner_->SetBool(tag, v); }
  HRESULT SetLong(PropertyTag tag, int32_t v) override { return inner_->SetLong(tag, v); }
  HRESULT SetULong(PropertyTag tag, uint32_t v) override { return inner_->SetULong(tag, v); }
  HRESULT SetDouble(PropertyTag tag, double v) override { return inner_->SetDouble(tag, v); }
  HRESULT SetGuid(PropertyTag tag, GUID v) override { return inner_->SetGuid(tag, v); }
  HRESULT SetString(PropertyTag tag, const wchar_t* v) override { return inner_->SetString(tag, v); }
  HRESULT Reserved3() override { return inner_->Reserved3(); }
  HRESULT GetBool(PropertyTag tag, int32_t* v) override { return Read()->GetBool(tag, v); }
  HRESULT GetLong(PropertyTag tag, int32_t* v) override { return Read()->GetLong(tag, v); }
  HRESULT GetULong(PropertyTag tag, uint32_t* v) override { return Read()->GetULong(tag, v); }
  HRESULT GetDouble(PropertyTag tag, double* v) override { return Read()->GetDouble(tag, v); }
  HRESULT GetGuid(PropertyTag tag, GUID* v) override { return Read()->GetGuid(tag, v); }
  HRESULT GetString(PropertyTag tag, CzuBStr* v) override { return Read()->GetString(tag, v); }
  HRESULT GetTimestampFields(PropertyTag tag, vqSysTimestampFields* f) override {
    return Read()->GetTimestampFields(tag, f);
  }
  HRESULT Clone(IvqSysPropertyBag** clone) override { return Read()->Clone(clone); }

 private:
  IvqSysPropertyBag4* Read() {
    read_->Raise();
    return inner_;
  }
  IvqSysPropertyBag4* inner_;
  Signal* read_;
  std::atomic<uint32_t> references_{1};
};

IvqSysExpert2* NewExpert() {
  IvqSysExpert2* expert = nullptr;
  EXPECT_EQ(createSysApiExpert(&expert), S_OK);
  if (expert != nullptr) {
    EXPECT_EQ(expert->Initialize(), S_OK);
  }
  return expert;
}

TEST(TwoExpertsOneBag, AChangeReadingAHeldBagDoesNotHoldUpTheHoldersAliasChange) {
  zu::testing::HostSession session;
  IvqSysExpert2* first = NewExpert();
  IvqSysExpert2* second = NewExpert();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  IvqSysPropertyBag4* bag = nullptr;
  ASSERT_EQ(first->GetItem(L"GPIB0::5::INSTR", &bag), S_OK);
  ASSERT_EQ(bag->Clear(), S_OK);
  ASSERT_EQ(bag->SetULong(0x1002000u, 1), S_OK);  // interface kind GPIB: nothing to change
  Signal read;
  ReadReportingBag request(bag, &read);

  Signal held, bothDone;
  std::atomic<int> done{0};
  HRESULT applied = E_FAIL;
  HRESULT aliased = E_FAIL;
  // The host thread that holds the bag, then changes an alias through the second expert.
  std::thread holder([&] {
    bag->LockBag();
    held.Raise();
    if (read.WaitFor(kGuard)) {
      int32_t takenOver = 0;
      CzuBStr other;
      aliased = second->SetAlias(L"ASRL4::INSTR", L"psu", 0, &takenOver, &other);
    }
    bag->UnlockBag();
    if (++done == 2) bothDone.Raise();
  });
  ASSERT_TRUE(held.WaitFor(kGuard));
  std::thread changer([&] {
    int32_t result = 0;
    applied = first->ApplyItemChange(L"GPIB0::5::INSTR", &request, &result);
    if (++done == 2) bothDone.Raise();
  });
  if (!bothDone.WaitFor(kGuard)) {
    ADD_FAILURE() << "the two changes wait for each other";
    std::fflush(nullptr);
    std::_Exit(1);  // the threads cannot be ended or joined
  }
  holder.join();
  changer.join();
  EXPECT_EQ(aliased, S_OK);
  EXPECT_EQ(applied, S_OK);
  IvqSysPropertyBag4* psu = nullptr;
  EXPECT_EQ(first->GetItem(L"psu", &psu), S_OK);
  if (psu != nullptr) psu->Release();
  EXPECT_EQ(bag->Release(), 0u);
  EXPECT_EQ(first->Release(), 0u);
  EXPECT_EQ(second->Release(), 0u);
}

}  // namespace
