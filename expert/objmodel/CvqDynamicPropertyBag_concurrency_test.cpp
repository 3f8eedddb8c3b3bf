// The bag's lock: every operation is atomic, and LockBag makes a sequence of calls atomic
// against other threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "expert/objmodel/CvqDynamicPropertyBag.h"
#include "expert/objmodel/Enumerators.h"

namespace {

TEST(BagConcurrency, HoldKeepsOtherThreadsOut) {
  ZUComPtr<CvqDynamicPropertyBag> bag(zu::objmodel::CreatePropertyBag());
  ASSERT_EQ(bag->LockBag(), S_OK);
  ASSERT_EQ(bag->SetLong(1, 1), S_OK);
  std::thread other([&] { EXPECT_EQ(bag->SetLong(1, 2), S_OK); });
  // Whether or not the other thread has started, it cannot have written while we hold.
  int32_t value = 0;
  ASSERT_EQ(bag->GetLong(1, &value), S_OK);
  EXPECT_EQ(value, 1);
  ASSERT_EQ(bag->SetLong(1, 3), S_OK);
  ASSERT_EQ(bag->GetLong(1, &value), S_OK);
  EXPECT_EQ(value, 3);
  ASSERT_EQ(bag->UnlockBag(), S_OK);
  other.join();
  ASSERT_EQ(bag->GetLong(1, &value), S_OK);
  EXPECT_EQ(value, 2);
}

// Writers on distinct tags, readers of the whole bag and cloners at once: every value that
// was set is there afterwards, and marks never name a tag without a value.
TEST(BagConcurrency, ConcurrentSetsAndReads) {
  ZUComPtr<CvqDynamicPropertyBag> bag(zu::objmodel::CreatePropertyBag());
  constexpr int kWriters = 3;
  constexpr int kTagsPerWriter = 300;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kTagsPerWriter; ++i) {
        const PropertyTag tag = static_cast<PropertyTag>(w * kTagsPerWriter + i);
        EXPECT_EQ(bag->SetLong(tag, i), S_OK);
        if (i % 3 == 0) {
          EXPECT_EQ(bag->Remove(tag), S_OK);
        }
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 50; ++i) {
      IvqSysPropertyBag* clone = nullptr;
      ASSERT_EQ(bag->Clone(&clone), S_OK);
      clone->Release();
      IvqSysEnumPropertyTag* marked = nullptr;
      if (bag->GetModifiedTags(&marked) == S_OK) {
        PropertyTag tag = 0;
        while (marked->Next(1, &tag, nullptr) == S_OK) {
          // A mark may be gone by now (Remove), but it was consistent when copied.
          (void)tag;
        }
        marked->Release();
      }
    }
  });
  for (auto& thread : threads) thread.join();
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kTagsPerWriter; ++i) {
      const PropertyTag tag = static_cast<PropertyTag>(w * kTagsPerWriter + i);
      EXPECT_EQ(bag->HasTag(tag), i % 3 == 0 ? S_FALSE : S_OK) << tag;
      int32_t remaining = 0;
      EXPECT_EQ(bag->ClearModified(tag, &remaining), i % 3 == 0 ? VQ_E_PROPERTY_NOT_FOUND : S_OK);
    }
  }
}

// A copy into a bag reads its source without holding the bag, while other threads set and
// remove values in that bag: the copy's values are made apart and swapped in whole.
TEST(BagConcurrency, CopyIntoABagWhileOthersSetIt) {
  ZUComPtr<CvqDynamicPropertyBag> bag(zu::objmodel::CreatePropertyBag());
  ZUComPtr<CvqDynamicPropertyBag> source(zu::objmodel::CreatePropertyBag());
  for (PropertyTag tag = 0; tag < 60; ++tag) ASSERT_EQ(source->SetLong(tag, 1), S_OK);
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < 400; ++i) {
        const PropertyTag tag = static_cast<PropertyTag>(100 + w * 50 + i % 50);
        EXPECT_EQ(bag->SetLong(tag, i), S_OK);
        if (i % 2 == 0) bag->Remove(tag);  // may already be gone with a copy
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 100; ++i) EXPECT_EQ(bag->CopyFrom(source.get()), S_OK);
  });
  for (auto& thread : threads) thread.join();
  for (PropertyTag tag = 0; tag < 60; ++tag) EXPECT_EQ(bag->HasTag(tag), S_OK) << tag;
}

}  // namespace
