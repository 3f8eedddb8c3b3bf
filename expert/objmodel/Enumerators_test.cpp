/*
 * Drives the name and tag enumerators through their COM interfaces, with each test making its own.
 * The shared contract is that Next copies elements from the current position, sets fetched to the
 * number delivered and answers S_FALSE when fewer than asked remain. Skip, Reset and Clone work on
 * that same position. Injected allocation failures check what a failed call leaves behind, and the
 * last tests use the plain tag enumerator, which gets its owner and container through Init.
 */
#include "expert/objmodel/Enumerators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expert/objmodel/AllocationFaults.h"
#include "expert/objmodel/CvqDynamicPropertyBag.h"

namespace {

using zu::objmodel::CreateItemNameEnumerator;
using zu::objmodel::CreatePropertyTagEnumerator;
using zu::objmodel::ScopedAllocationFailure;

// Holds what Next delivered and frees it like a host would.
struct Delivered {
  // Every string starts out null, so a test can tell the elements Next wrote from those it left
  // alone.
  explicit Delivered(uint32_t size) : names(size) {}
  // The count must not go past the delivered elements, since a std::wstring cannot be built from a
  // null pointer.
  std::vector<std::wstring> Texts(uint32_t count) const {
    std::vector<std::wstring> texts;
    for (uint32_t i = 0; i < count; ++i) texts.emplace_back(names[i].get());
    return texts;
  }
  std::vector<CzuBStr> names;
};

TEST(ItemNameEnumerator, NextArgumentsAndShortDelivery) {
  ZUComPtr<IvqSysEnumStringList> names(CreateItemNameEnumerator({L"ASRL1::INSTR", L"GPIB0::5::INSTR"}));
  Delivered out(3);
  uint32_t fetched = 99;

  // A null array is refused even with fetched given. A null fetched is refused for every count
  // here other than 1, including 0, because the caller could not learn how many arrived.
  EXPECT_EQ(names->Next(1, nullptr, &fetched), E_POINTER);
  EXPECT_EQ(names->Next(2, out.names.data(), nullptr), E_POINTER);
  EXPECT_EQ(names->Next(0, out.names.data(), nullptr), E_POINTER);

  CzuBStr single;
  ASSERT_EQ(names->Next(1, &single, nullptr), S_OK);  // count 1 needs no fetched
  EXPECT_EQ(std::wstring(single.get()), L"ASRL1::INSTR");
  names->Reset();

  // Three are asked for and two remain: both are delivered, the result is S_FALSE and the third
  // string stays null.
  ASSERT_EQ(names->Next(3, out.names.data(), &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(out.Texts(2), (std::vector<std::wstring>{L"ASRL1::INSTR", L"GPIB0::5::INSTR"}));
  EXPECT_TRUE(out.names[2].IsNull());

  // At the end: nothing more, and Reset starts over.
  CzuBStr more;
  EXPECT_EQ(names->Next(1, &more, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_TRUE(more.IsNull());
  EXPECT_EQ(names->Reset(), S_OK);
  ASSERT_EQ(names->Next(1, &more, &fetched), S_OK);
  EXPECT_EQ(std::wstring(more.get()), L"ASRL1::INSTR");
  // Each delivery is a block of its own for the caller.
  EXPECT_EQ(BStrLen(more.get()), 12u);
}

TEST(ItemNameEnumerator, SkipCounts) {
  struct Case {
    uint32_t skip;
    HRESULT result;
    const wchar_t* next;  // null: at the end
  } cases[] = {
      {0, S_OK, L"a"}, {1, S_OK, L"b"}, {3, S_OK, nullptr},  // exactly the remaining number
      {4, S_FALSE, nullptr},  // one more than remains
  };
  for (const Case& c : cases) {
    // A fresh enumerator per case, because Skip moves the position and the cases would otherwise
    // add up.
    ZUComPtr<IvqSysEnumStringList> names(CreateItemNameEnumerator({L"a", L"b", L"c"}));
    // Skipping 3 of 3 and 4 of 3 both end at the end, so only the result tells them apart.
    EXPECT_EQ(names->Skip(c.skip), c.result) << c.skip;
    CzuBStr next;
    uint32_t fetched = 0;
    names->Next(1, &next, &fetched);
    if (c.next == nullptr) {
      EXPECT_EQ(fetched, 0u) << c.skip;
    } else {
      ASSERT_EQ(fetched, 1u) << c.skip;
      EXPECT_EQ(std::wstring(next.get()), c.next) << c.skip;
    }
  }
}

TEST(ItemNameEnumerator, AllocationFailureFreesWhatTheCallDelivered) {
  ZUComPtr<IvqSysEnumStringList> names(CreateItemNameEnumerator({L"a", L"b", L"c"}));
  Delivered out(3);
  uint32_t fetched = 99;
  {
    // The copy of "a" succeeds and the copy of "b" fails. The inner block ends the injection
    // before the later Next has to allocate.
    ScopedAllocationFailure fail(2);  // the second copy
    EXPECT_EQ(names->Next(3, out.names.data(), &fetched), E_OUTOFMEMORY);
    EXPECT_TRUE(fail.fired());
  }
  EXPECT_EQ(fetched, 0u);
  for (const CzuBStr& name : out.names) EXPECT_TRUE(name.IsNull());  // freed (ASan: no leak)
  // The position stays after the element already passed.
  CzuBStr next;
  // The failed call moved past "a" although it delivered nothing, so a retry goes on with "b"; the
  // caller does not get "a" again without a Reset.
  ASSERT_EQ(names->Next(1, &next, &fetched), S_OK);
  EXPECT_EQ(std::wstring(next.get()), L"b");
}

TEST(ItemNameEnumerator, ClonesAdvanceIndependentlyAndKeepTheListAlive) {
  // Raw pointers rather than ZUComPtr, so the test can check the count each Release returns.
  IvqSysEnumStringList* original = CreateItemNameEnumerator({L"a", L"b", L"c"});
  CzuBStr first;
  ASSERT_EQ(original->Next(1, &first, nullptr), S_OK);

  EXPECT_EQ(original->Clone(nullptr), E_POINTER);
  IvqSysEnumStringList* clone = nullptr;
  ASSERT_EQ(original->Clone(&clone), S_OK);
  ASSERT_NE(clone, nullptr);
  // One reference for the caller, answering the same interface.
  void* same = nullptr;
  // QueryInterface adds a second reference, so the Release below returns 1 and the clone lives on.
  ASSERT_EQ(clone->QueryInterface(IID_IvqSysEnumStringList, &same), S_OK);
  EXPECT_EQ(same, clone);
  EXPECT_EQ(clone->Release(), 1u);

  IvqSysEnumStringList* cloneOfClone = nullptr;
  ASSERT_EQ(clone->Clone(&cloneOfClone), S_OK);
  EXPECT_EQ(original->Release(), 0u);  // the list must outlive the original
  EXPECT_EQ(clone->Release(), 0u);

  Delivered out(3);
  uint32_t fetched = 0;
  EXPECT_EQ(cloneOfClone->Next(3, out.names.data(), &fetched), S_FALSE);
  // The position was copied along both clones: "a" was taken before the first Clone, so two of the
  // three elements remain.
  EXPECT_EQ(out.Texts(fetched), (std::vector<std::wstring>{L"b", L"c"}));
  EXPECT_EQ(cloneOfClone->Reset(), S_OK);
  // Three elements can be skipped after Reset, so the clone reaches the whole list, including the
  // "a" before its starting position.
  EXPECT_EQ(cloneOfClone->Skip(3), S_OK);
  EXPECT_EQ(cloneOfClone->Release(), 0u);
}

TEST(ItemNameEnumerator, CloneAllocationFailure) {
  ZUComPtr<IvqSysEnumStringList> names(CreateItemNameEnumerator({L"a"}));
  // A non-null start value, never dereferenced, shows that a failed Clone itself writes null to
  // the result.
  IvqSysEnumStringList* clone = reinterpret_cast<IvqSysEnumStringList*>(1);
  ScopedAllocationFailure fail(1);
  EXPECT_EQ(names->Clone(&clone), E_OUTOFMEMORY);
  EXPECT_EQ(clone, nullptr);
}

TEST(ItemNameEnumerator, CreationFailureIsThrownAsOutOfMemory) {
  ScopedAllocationFailure fail(1);
  // The failure arrives as a thrown long holding the HRESULT, not as std::bad_alloc, so the
  // handler has to name that type.
  try {
    CreateItemNameEnumerator({L"a"});
    ADD_FAILURE() << "no failure";
  } catch (long code) {
    EXPECT_EQ(code, E_OUTOFMEMORY);
  }
}

TEST(PropertyTagEnumerator, AscendingTagsAndClone) {
  // The tags are given out of order, and 0xFFFFFFFF has to come last, which a signed comparison
  // would not give.
  ZUComPtr<IvqSysEnumPropertyTag> tags(
      CreatePropertyTagEnumerator({0x1036000u, 0x101D000u, 0xFFFFFFFFu, 0x1002000u}));
  PropertyTag out[5] = {};
  uint32_t fetched = 0;
  ASSERT_EQ(tags->Next(2, out, &fetched), S_OK);
  EXPECT_EQ(out[0], 0x1002000u);
  EXPECT_EQ(out[1], 0x101D000u);

  IvqSysEnumPropertyTag* clone = nullptr;
  ASSERT_EQ(tags->Clone(&clone), S_OK);
  ZUComPtr<IvqSysEnumPropertyTag> held(clone);
  // The clone starts after the two tags already read, so five asked for gives the remaining two.
  ASSERT_EQ(clone->Next(5, out, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(out[0], 0x1036000u);
  EXPECT_EQ(out[1], 0xFFFFFFFFu);
  // The original did not move with the clone.
  ASSERT_EQ(tags->Next(1, out, nullptr), S_OK);
  EXPECT_EQ(out[0], 0x1036000u);
}

TEST(PropertyTagEnumerator, EmptyList) {
  ZUComPtr<IvqSysEnumPropertyTag> tags(CreatePropertyTagEnumerator({}));
  PropertyTag tag = 7;
  uint32_t fetched = 9;
  EXPECT_EQ(tags->Next(1, &tag, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  // Even one element is more than remains, while Reset succeeds because an empty container is
  // still a container.
  EXPECT_EQ(tags->Skip(1), S_FALSE);
  EXPECT_EQ(tags->Reset(), S_OK);
}

// An enumerator with an owner holds one reference on it; the owner keeps the container.
TEST(PlainEnumerator, HoldsItsOwner) {
  CvqDynamicPropertyBag* owner = zu::objmodel::CreatePropertyBag();
  // Static, so the set outlives both enumerators, which are given only a pointer and an iterator
  // into it.
  static const PropertyTagSet kTags = {3, 1, 2};
  CZUComObject<CvqSysEnumPropertyTags>* plain = nullptr;
  ASSERT_EQ(CZUComObject<CvqSysEnumPropertyTags>::CreateInstance(&plain), S_OK);
  // CreateInstance hands out an object with no reference counted yet; this one is balanced by the
  // Release that returns 0.
  plain->AddRef();
  plain->Init(owner, nullptr, &kTags, kTags.begin());
  // One reference is the creator's and one the enumerator's; the clone below adds a third.
  EXPECT_EQ(owner->RefCountSnapshot(), 2);

  IvqSysEnumPropertyTag* clone = nullptr;
  ASSERT_EQ(plain->Clone(&clone), S_OK);
  EXPECT_EQ(owner->RefCountSnapshot(), 3);
  EXPECT_EQ(plain->Release(), 0u);
  PropertyTag tag = 0;
  // The clone still reads the set after its source is gone, and starts at 1, the lowest tag of {3,
  // 1, 2}.
  EXPECT_EQ(clone->Next(1, &tag, nullptr), S_OK);
  EXPECT_EQ(tag, 1u);
  EXPECT_EQ(clone->Release(), 0u);
  // Reaching 0 here shows that both enumerators gave back their references to the owner.
  EXPECT_EQ(owner->Release(), 0u);
}

TEST(PlainEnumerator, WithoutContainer) {
  CZUComObject<CvqSysEnumPropertyTags>* plain = nullptr;
  ASSERT_EQ(CZUComObject<CvqSysEnumPropertyTags>::CreateInstance(&plain), S_OK);
  ZUComPtr<IvqSysEnumPropertyTag> held(plain);
  plain->AddRef();
  PropertyTag tag = 0;
  uint32_t fetched = 0;
  // Without Init there is no container, which is E_FAIL, unlike the S_FALSE of an empty one.
  EXPECT_EQ(plain->Next(1, &tag, &fetched), E_FAIL);
  EXPECT_EQ(plain->Reset(), E_FAIL);
}

}  // namespace
