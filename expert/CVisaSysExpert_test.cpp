/*
 * Tests the expert through the interfaces a host uses: creation, reference counts, interface
 * look-up, identity getters and the reserved slots. The fixture makes one expert per test with
 * createSysApiExpert and does not call Initialize, so these tests run without a driver or a cache.
 * TearDown expects the last Release to return 0, so a test that uses the fixture must give back
 * each reference it takes.
 */
#include "expert/CVisaSysExpert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "expert/objmodel/AllocationFaults.h"
#include "expert/objmodel/RsrcClassTable.h"
#include "zuvisa/PluginEntry.h"

namespace {

using zu::objmodel::ScopedAllocationFailure;

class ExpertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(createSysApiExpert(&expert), S_OK);
    ASSERT_NE(expert, nullptr);
  }
  void TearDown() override {
    // A failed assertion in SetUp skips the test body but still runs TearDown, where expert may be
    // null.
    if (expert != nullptr) {
      EXPECT_EQ(expert->Release(), 0u);
    }
  }
  IvqSysExpert2* expert = nullptr;
};

TEST(PluginEntry, NullArgument) { EXPECT_EQ(createSysApiExpert(nullptr), E_POINTER); }

TEST(PluginEntry, AllocationFailureLeavesOutNull) {
  // The out-pointer starts non-null, so the check for null below shows that createSysApiExpert
  // cleared it although the creation failed.
  IvqSysExpert2* expert = reinterpret_cast<IvqSysExpert2*>(1);
  ScopedAllocationFailure fail(1);
  EXPECT_EQ(createSysApiExpert(&expert), E_OUTOFMEMORY);
  EXPECT_EQ(expert, nullptr);
}

TEST_F(ExpertTest, ArrivesWithOneReference) {
  EXPECT_EQ(expert->AddRef(), 2u);
  EXPECT_EQ(expert->Release(), 1u);
}

TEST_F(ExpertTest, QueryInterfaceFollowsTheTable) {
  struct Case {
    const IID* iid;
    bool primary;  // answered by the primary interface
  } cases[] = {
      {&IID_IUnknown, true},
      {&IID_IUnknownAlternate, true},
      {&IID_IvqSysExpertInfo, true},
      {&IID_IvqSysExpert, true},
      {&IID_IvqSysExpert2, true},
      {&IID_IvqSysExpertCreateDelete, false},
      {&IID_IvqSysExpertPlugPlay, false},
      {&IID_IvqSysExpertImportExport, false},
  };
  // This downcast holds only because createSysApiExpert creates exactly a
  // CZUComObject<CVisaSysExpert>; it gives access to the reference count and the secondary bases.
  auto* object = static_cast<CZUComObject<CVisaSysExpert>*>(expert);
  for (const Case& c : cases) {
    void* found = nullptr;
    ASSERT_EQ(expert->QueryInterface(*c.iid, &found), S_OK);
    // One reference is the fixture's, the other came with the pointer just found.
    EXPECT_EQ(object->RefCountSnapshot(), 2);
    if (c.primary) {
      EXPECT_EQ(found, expert);
    } else {
      EXPECT_NE(found, expert);
      // IUnknown from a secondary interface gives the primary one back.
      void* unknown = nullptr;
      ASSERT_EQ(static_cast<IUnknown*>(found)->QueryInterface(IID_IUnknown, &unknown), S_OK);
      EXPECT_EQ(unknown, expert);
      // Three references exist here (the fixture's, found and unknown), so releasing one leaves 2,
      // and releasing found below leaves 1.
      EXPECT_EQ(static_cast<IUnknown*>(unknown)->Release(), 2u);
    }
    EXPECT_EQ(static_cast<IUnknown*>(found)->Release(), 1u);
  }
  // A secondary interface must come back as the address of its own base subobject. The lambda
  // releases the pointer before returning it, which is fine for comparing addresses because the
  // fixture's reference keeps the object alive.
  EXPECT_EQ(static_cast<void*>(static_cast<IvqSysExpertCreateDelete*>(object)),
            [&] { void* p = nullptr; expert->QueryInterface(IID_IvqSysExpertCreateDelete, &p);
                  static_cast<IUnknown*>(p)->Release(); return p; }());
  EXPECT_EQ(static_cast<void*>(static_cast<IvqSysExpertPlugPlay*>(object)),
            [&] { void* p = nullptr; expert->QueryInterface(IID_IvqSysExpertPlugPlay, &p);
                  static_cast<IUnknown*>(p)->Release(); return p; }());
}

TEST_F(ExpertTest, UnknownIdentifiersAreRefused) {
  // These are valid identifiers of other things, among them the expert's own id, which names the
  // expert and is not an interface.
  for (const IID* iid : {&IID_IvqSysPropertyBag, &IID_IvqSysEnumStringList, &ZUVISA_EXPERT_ID}) {
    void* found = reinterpret_cast<void*>(1);
    EXPECT_EQ(expert->QueryInterface(*iid, &found), E_NOINTERFACE);
    EXPECT_EQ(found, nullptr);
  }
  EXPECT_EQ(expert->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ExpertTest, ExpertId) {
  EXPECT_EQ(expert->GetExpertId(nullptr), E_POINTER);
  GUID id{};
  ASSERT_EQ(expert->GetExpertId(&id), S_OK);
  const unsigned char expected[16] = {0xad, 0x0b, 0x8c, 0x29, 0x43, 0x43, 0x86, 0x48,
                                      0x9b, 0x3c, 0x1b, 0x58, 0x16, 0xed, 0x9e, 0xde};
  EXPECT_EQ(std::memcmp(&id, expected, 16), 0);
}

TEST_F(ExpertTest, IdentityStrings) {
  struct Case {
    const char* what;
    HRESULT (IvqSysExpertInfo::*get)(CzuBStr*);
    std::wstring value;
  } cases[] = {
      {"display name", &IvqSysExpertInfo::GetDisplayName, L"ZU-VISA"},
      {"version", &IvqSysExpertInfo::GetVersion, L"20.0"},
      {"internal name", &IvqSysExpertInfo::GetInternalName, L"zu-visa"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((expert->*c.get)(nullptr), E_POINTER) << c.what;
    CzuBStr text;
    ASSERT_EQ((expert->*c.get)(&text), S_OK) << c.what;
    EXPECT_EQ(text.Length(), c.value.size()) << c.what;
    EXPECT_EQ(std::wstring(text.get()), c.value) << c.what;

    // An out-parameter that held garbage is overwritten, not freed.
    wchar_t* garbage = reinterpret_cast<wchar_t*>(8);
    CzuBStr* out = reinterpret_cast<CzuBStr*>(&garbage);
    {
      // With the allocation failing, the getter can only have cleared the out-string, so a null
      // pointer afterwards shows that clearing comes before copying.
      ScopedAllocationFailure fail(1);
      EXPECT_EQ((expert->*c.get)(out), E_OUTOFMEMORY) << c.what;
    }
    EXPECT_EQ(garbage, nullptr) << c.what;
  }
}

TEST_F(ExpertTest, ReservedSlots) {
  EXPECT_EQ(expert->Reserved1(), E_NOTIMPL);
  EXPECT_EQ(expert->Reserved2(), E_NOTIMPL);
}

TEST_F(ExpertTest, SecondExpertLeavesTheClassTableAlone) {
  IvqSysExpert2* second = nullptr;
  ASSERT_EQ(createSysApiExpert(&second), S_OK);
  EXPECT_NE(second, expert);
  // The table is shared by the whole process. The second constructor calls FillRsrcClassTable
  // again, and the table must still have its 7 entries.
  EXPECT_EQ(zu::objmodel::RsrcClassTableSize(), 7u);
  EXPECT_EQ(CVisaSysExpert::GetRsrcClassBit(L"TCPIP0::host::INSTR"), 1u);
  EXPECT_EQ(second->Release(), 0u);
}

}  // namespace
