/*
 * Checks object creation, interface lookup, reference counting, the final-release hook and the
 * counted pointer, using a class with two interfaces whose destructor increments a counter. The
 * counter is a local of the test and is reached through a raw pointer, so it has to outlive the
 * object. Creation hands out either an unreferenced object or one with a single reference, and the
 * expected counts follow from that start.
 */
#include "expert/objmodel/ComObject.h"

#include <gtest/gtest.h>

#include <cstring>

#include "expert/objmodel/AllocationFaults.h"
#include "zuvisa/Enumerators.h"

namespace {

// A test object with two interfaces, counting its destructions.
class TwoFaced : public IvqSysEnumPropertyTag,
                 public IvqSysEnumStringList,
                 public virtual CZUComObjectRootEx<CZUComMultiThreadModelNoCS> {
 public:
  explicit TwoFaced(int* destroyed) : destroyed_(destroyed) {}
  virtual ~TwoFaced() { ++*destroyed_; }

  const ZUComInterfaceEntry* GetInterfaceTable() {
    // The offsets are computed from the first object's `this` and reused for later ones, which
    // works because both interfaces are non-virtual bases at fixed places in TwoFaced. The tag
    // enumerator comes first, so it also answers IUnknown.
    static const ZUComInterfaceEntry table[] = {ZU_COM_INTERFACE_ENTRY(IvqSysEnumPropertyTag),
                                                ZU_COM_INTERFACE_ENTRY(IvqSysEnumStringList),
                                                ZU_COM_INTERFACE_TABLE_END};
    return table;
  }

  HRESULT Next(uint32_t, PropertyTag*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT Skip(uint32_t) override { return E_NOTIMPL; }
  HRESULT Reset() override { return E_NOTIMPL; }
  HRESULT Clone(IvqSysEnumPropertyTag**) override { return E_NOTIMPL; }
  // Next and Clone take different pointer types for strings, so they are separate overrides beside
  // those of the tag enumerator.
  HRESULT Next(uint32_t, CzuBStr*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT Clone(IvqSysEnumStringList**) override { return E_NOTIMPL; }

 private:
  int* destroyed_;
};
using TwoFacedObject = CZUComObject<TwoFaced>;

// Changes a copy taken by value, so the identifier constants stay as they are. `index` is a byte
// position in memory and must be below 16.
IID WithByte(IID iid, int index, unsigned char value) {
  reinterpret_cast<unsigned char*>(&iid)[index] = value;
  return iid;
}

TEST(ComObject, IUnknownIdentifierInBothFormsOnly) {
  struct Case {
    IID iid;
    bool accepted;
    const char* what;
  } cases[] = {
      {IID_IUnknown, true, "standard form"},
      {IID_IUnknownAlternate, true, "bytes 8..11 = 00 C0 00 00"},
      {WithByte(IID_IUnknown, 0, 1), false, "first eight bytes not zero"},
      {WithByte(IID_IUnknown, 15, 0x47), false, "last byte not 46"},
      {WithByte(IID_IUnknown, 9, 0xc0), false, "C0 C0 00 00"},
      {WithByte(IID_IUnknownAlternate, 11, 1), false, "00 C0 00 01"},
      {IID_IvqSysPropertyBag, false, "another interface"},
  };
  // Each altered identifier is one byte away from an accepted one, so a comparison that skipped
  // that byte would fail here.
  for (const Case& c : cases) EXPECT_EQ(IsIUnknownIid(c.iid), c.accepted) << c.what;
}

TEST(ComObject, CreationGivesCountZeroAndQueryInterfaceAddsReferences) {
  int destroyed = 0;
  TwoFacedObject* object = nullptr;
  ASSERT_EQ(TwoFacedObject::CreateInstance(&object, &destroyed), S_OK);
  EXPECT_EQ(object->RefCountSnapshot(), 0);
  EXPECT_EQ(object->AddRef(), 1u);

  void* second = reinterpret_cast<void*>(1);
  ASSERT_EQ(object->QueryInterface(IID_IvqSysEnumStringList, &second), S_OK);
  // Each interface base has its own address inside the object, so the second interface is found at
  // a different pointer than the first.
  EXPECT_EQ(second, static_cast<IvqSysEnumStringList*>(object));
  EXPECT_NE(second, static_cast<void*>(static_cast<IvqSysEnumPropertyTag*>(object)));

  // IUnknown from the second interface gives the first table entry.
  void* unknown = nullptr;
  ASSERT_EQ(static_cast<IvqSysEnumStringList*>(second)->QueryInterface(IID_IUnknownAlternate,
                                                                       &unknown),
            S_OK);
  EXPECT_EQ(unknown, static_cast<IvqSysEnumPropertyTag*>(object));
  // One reference from AddRef and one from each of the two successful queries make 3.
  EXPECT_EQ(object->RefCountSnapshot(), 3);

  // Starting from a non-null value shows that a failed query clears the out-parameter instead of
  // leaving it.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(object->QueryInterface(IID_IvqSysPropertyBag, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(object->QueryInterface(IID_IvqSysPropertyBag, nullptr), E_POINTER);

  // Every interface shares the one count.
  EXPECT_EQ(static_cast<IvqSysEnumStringList*>(second)->Release(), 2u);
  EXPECT_EQ(static_cast<IvqSysEnumPropertyTag*>(unknown)->Release(), 1u);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

TEST(ComObject, ReleaseOfAnUnreferencedObjectIsIgnored) {
  int destroyed = 0;
  TwoFacedObject* object = nullptr;
  ASSERT_EQ(TwoFacedObject::CreateInstance(&object, &destroyed), S_OK);
  // With the count at 0, Decrement returns -1 and changes nothing, which Release reports as 0. The
  // end-of-life flag stays clear too, so the AddRef and Release below can still destroy the
  // object.
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(object->RefCountSnapshot(), 0);
  object->AddRef();
  object->Release();
  EXPECT_EQ(destroyed, 1);
}

// An object whose last Release calls back into itself through its interfaces, as a thread
// that is stopped there might; it counts what it saw.
class CallsBackOnFinalRelease : public TwoFaced {
 public:
  CallsBackOnFinalRelease(int* destroyed, bool deleteNow) : TwoFaced(destroyed), deleteNow_(deleteNow) {}

  // Hides the root's non-virtual function rather than overriding it. CZUComObject derives from
  // this class, so its Release finds this version at compile time.
  bool FinalRelease() noexcept {
    ++finalReleases;
    // Virtual calls reach CZUComObject's slots: the whole object still exists.
    void* again = nullptr;
    queryDuringFinalRelease = static_cast<IvqSysEnumStringList*>(this)->QueryInterface(
        IID_IvqSysEnumPropertyTag, &again);
    // The query raised the count from 0 to 1 and this Release brings it back to 0. The end-of-life
    // flag was set before the hook ran, so the hook is not entered again.
    if (again != nullptr) countAfterQuery = static_cast<IvqSysEnumPropertyTag*>(again)->Release();
    // The count reaching 0 again must not start a second end of life.
    static_cast<IvqSysEnumPropertyTag*>(this)->AddRef();
    static_cast<IvqSysEnumPropertyTag*>(this)->Release();
    // False makes Release skip the delete, which leaves the deletion to the test; true lets
    // Release delete the object as soon as the hook returns.
    return deleteNow_;
  }

  int finalReleases = 0;
  // This starting value and the 99 below differ from the expected results, so a query or release
  // that never ran cannot pass for a good one.
  HRESULT queryDuringFinalRelease = E_FAIL;
  uint32_t countAfterQuery = 99;

 private:
  bool deleteNow_;
};
using CallsBackObject = CZUComObject<CallsBackOnFinalRelease>;

TEST(ComObject, FinalReleaseSeesTheWholeObjectAndEndsItsLifeOnce) {
  int destroyed = 0;
  // The object arrives with count 1 and AddRef makes it 2, so the first Release gives 1 without
  // running the hook, and the second runs it.
  CallsBackObject* object = CallsBackObject::CreateReferenced(&destroyed, false);
  object->AddRef();
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(object->finalReleases, 0);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(object->finalReleases, 1);
  EXPECT_EQ(object->queryDuringFinalRelease, S_OK);
  EXPECT_EQ(object->countAfterQuery, 0u);
  // The hook kept the object (it deletes it itself later): nothing was destroyed, and
  // further references taken and dropped end nothing.
  EXPECT_EQ(destroyed, 0);
  object->AddRef();
  object->Release();
  EXPECT_EQ(object->finalReleases, 1);
  EXPECT_EQ(destroyed, 0);
  // The hook returned false, so no Release will delete this object any more and the test has to do
  // it.
  delete object;
  EXPECT_EQ(destroyed, 1);

  CallsBackObject* deleted = CallsBackObject::CreateReferenced(&destroyed, true);
  EXPECT_EQ(deleted->Release(), 0u);
  EXPECT_EQ(destroyed, 2);  // once, though the count went through 0 twice
}

TEST(ComObject, AllocationFailure) {
  int destroyed = 0;
  TwoFacedObject* object = reinterpret_cast<TwoFacedObject*>(1);
  {
    // The check comes before `new`, so the constructor never runs and `destroyed` stays 0.
    zu::objmodel::ScopedAllocationFailure fail(1);
    EXPECT_EQ(TwoFacedObject::CreateInstance(&object, &destroyed), E_OUTOFMEMORY);
  }
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(TwoFacedObject::CreateInstance(nullptr, &destroyed), E_POINTER);
  {
    // An armed failure happens once, so it is armed again here. CreateReferenced returns a pointer
    // and has no result to carry the code, so it throws the code as a long.
    zu::objmodel::ScopedAllocationFailure fail(1);
    try {
      TwoFacedObject::CreateReferenced(&destroyed);
      ADD_FAILURE() << "no failure";
    } catch (long code) {
      EXPECT_EQ(code, E_OUTOFMEMORY);
    }
  }
  object = TwoFacedObject::CreateReferenced(&destroyed);
  EXPECT_EQ(object->RefCountSnapshot(), 1);
  object->Release();
  EXPECT_EQ(destroyed, 1);
}

TEST(ComObject, ComPtrCountsReferences) {
  int destroyed = 0;
  {
    // The pointer takes over the reference that CreateReferenced made, so the count stays 1 until
    // the copy below makes it 2.
    ZUComPtr<TwoFacedObject> first(TwoFacedObject::CreateReferenced(&destroyed));
    ZUComPtr<TwoFacedObject> second = first;
    EXPECT_EQ(first->RefCountSnapshot(), 2);
    ZUComPtr<TwoFacedObject> third;
    third.AddRefAndHold(first.get());
    EXPECT_EQ(first->RefCountSnapshot(), 3);
    second.Reset();
    // The count is 2 here, after Reset gave up the third reference. The move adds none: `first` is
    // emptied into the by-value parameter, which is swapped with `third` and then releases the
    // reference `third` held, leaving 1.
    third = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(third->RefCountSnapshot(), 1);  // its own reference went with the assignment
  }
  // Leaving the block destroys `third`, whose reference is the last one; the two emptied pointers
  // release nothing.
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
