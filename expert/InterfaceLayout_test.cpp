// The host interfaces and the driver contract, checked against their fixed slot numbers and
// value layouts. A slot that moves breaks every host built against the old order.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "driver/INotificationHandler.h"
#include "driver/IVisaSysExpertImpl.h"
#include "foundation/testing/VirtualSlot.h"
#include "zuvisa/zuvisa.h"

namespace {

struct SlotCase {
  const char* name;
  std::ptrdiff_t actual;
  std::ptrdiff_t expected;
};

void ExpectSlots(std::initializer_list<SlotCase> cases) {
  for (const SlotCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

#define SLOT(Class, Op, n) SlotCase{#Class "::" #Op, zu::testing::VirtualSlot(&Class::Op), n}

TEST(InterfaceLayout, UnknownSlots) {
  ExpectSlots({SLOT(IUnknown, QueryInterface, 0), SLOT(IUnknown, AddRef, 1),
               SLOT(IUnknown, Release, 2)});
}

TEST(InterfaceLayout, ExpertPrimaryChain) {
  ExpectSlots({
      SLOT(IvqSysExpert2, QueryInterface, 0),
      SLOT(IvqSysExpert2, GetExpertId, 3),
      SLOT(IvqSysExpert2, GetDisplayName, 4),
      SLOT(IvqSysExpert2, GetVersion, 5),
      SLOT(IvqSysExpert2, GetInternalName, 6),
      SLOT(IvqSysExpert2, Initialize, 7),
      SLOT(IvqSysExpert2, Uninitialize, 8),
      SLOT(IvqSysExpert2, EnumerateItems, 9),
      SLOT(IvqSysExpert2, EnumerateItemNames, 10),
      SLOT(IvqSysExpert2, GetItem, 11),
      SLOT(IvqSysExpert2, Reserved1, 12),
      SLOT(IvqSysExpert2, Reserved2, 13),
      SLOT(IvqSysExpert2, SetAlias, 14),
      SLOT(IvqSysExpert2, ValidateItemChange, 15),
      SLOT(IvqSysExpert2, ApplyItemChange, 16),
  });
}

TEST(InterfaceLayout, ExpertSecondaryInterfaces) {
  ExpectSlots({
      SLOT(IvqSysExpertCreateDelete, ValidateNewItemRequest, 3),
      SLOT(IvqSysExpertCreateDelete, CreateNewItem, 4),
      SLOT(IvqSysExpertCreateDelete, RemoveItem, 5),
      SLOT(IvqSysExpertPlugPlay, SetChangeSink, 3),
      SLOT(IvqSysExpertImportExport, GetExportTags, 3),
      SLOT(IvqSysExpertImportExport, PrepareImport, 4),
      SLOT(IvqSysExpertImportExport, ImportItem, 5),
      SLOT(INotificationHandler, OnItemsAdded, 0),
      SLOT(INotificationHandler, OnItemsChanged, 1),
      SLOT(INotificationHandler, OnItemsRemoved, 2),
  });
}

TEST(InterfaceLayout, PropertyBagChain) {
  ExpectSlots({
      SLOT(IvqSysPropertyBag4, GetTags, 3),
      SLOT(IvqSysPropertyBag4, HasTag, 4),
      SLOT(IvqSysPropertyBag4, GetType, 5),
      SLOT(IvqSysPropertyBag4, Remove, 6),
      SLOT(IvqSysPropertyBag4, Clear, 7),
      SLOT(IvqSysPropertyBag4, SetBool, 8),
      SLOT(IvqSysPropertyBag4, SetLong, 9),
      SLOT(IvqSysPropertyBag4, SetULong, 10),
      SLOT(IvqSysPropertyBag4, SetDouble, 11),
      SLOT(IvqSysPropertyBag4, SetGuid, 12),
      SLOT(IvqSysPropertyBag4, SetString, 13),
      SLOT(IvqSysPropertyBag4, Reserved3, 14),
      SLOT(IvqSysPropertyBag4, GetBool, 15),
      SLOT(IvqSysPropertyBag4, GetLong, 16),
      SLOT(IvqSysPropertyBag4, GetULong, 17),
      SLOT(IvqSysPropertyBag4, GetDouble, 18),
      SLOT(IvqSysPropertyBag4, GetGuid, 19),
      SLOT(IvqSysPropertyBag4, GetString, 20),
      SLOT(IvqSysPropertyBag4, GetTimestampFields, 21),
      SLOT(IvqSysPropertyBag4, Clone, 22),
      SLOT(IvqSysPropertyBag4, ClearAllModified, 23),
      SLOT(IvqSysPropertyBag4, GetModifiedTags, 24),
      SLOT(IvqSysPropertyBag4, GetTimestamp, 25),
      SLOT(IvqSysPropertyBag4, SetTimestamp, 26),
      SLOT(IvqSysPropertyBag4, LockBag, 27),
      SLOT(IvqSysPropertyBag4, UnlockBag, 28),
      SLOT(IvqSysPropertyBag4, ClearModified, 29),
      SLOT(IvqSysPropertyBag4, MarkModified, 30),
  });
}

TEST(InterfaceLayout, Enumerators) {
  ExpectSlots({
      SLOT(IvqSysEnumStringList, Next, 3),
      SLOT(IvqSysEnumStringList, Skip, 4),
      SLOT(IvqSysEnumStringList, Reset, 5),
      SLOT(IvqSysEnumStringList, Clone, 6),
      SLOT(IvqSysEnumPropertyTag, Next, 3),
      SLOT(IvqSysEnumPropertyTag, Skip, 4),
      SLOT(IvqSysEnumPropertyTag, Reset, 5),
      SLOT(IvqSysEnumPropertyTag, Clone, 6),
  });
}

TEST(InterfaceLayout, Sinks) {
  ExpectSlots({SLOT(ItemSink, AddItem, 3), SLOT(ItemChangeSink, OnItemsChange, 3)});
}

// Slots 0 and 1 are the two destructor entries.
TEST(InterfaceLayout, DriverContract) {
  ExpectSlots({
      SLOT(IVisaSysExpertImpl, EnumerateItems, 2),
      SLOT(IVisaSysExpertImpl, EnumerateItemNames, 3),
      SLOT(IVisaSysExpertImpl, GetItemProperties, 4),
      SLOT(IVisaSysExpertImpl, CompleteItemProperties, 5),
      SLOT(IVisaSysExpertImpl, EnableChangeNotification, 6),
      SLOT(IVisaSysExpertImpl, DisableChangeNotification, 7),
      SLOT(IVisaSysExpertImpl, SetItemAlias, 8),
      SLOT(IVisaSysExpertImpl, ApplySerialSettings, 9),
      SLOT(IVisaSysExpertImpl, TestItemAccess, 10),
      SLOT(IVisaSysExpertImpl, ModifyItem, 11),
      SLOT(IVisaSysExpertImpl, ValidateNewItem, 12),
      SLOT(IVisaSysExpertImpl, CreateItem, 13),
      SLOT(IVisaSysExpertImpl, DeleteItem, 14),
      SLOT(IVisaSysExpertImpl, GetItemAlias, 15),
      SLOT(IVisaSysExpertImpl, PrepareImportItem, 16),
  });
}

#undef SLOT

// Value types on the boundary have the same size on 32-bit ARM and x86-64.
static_assert(sizeof(HRESULT) == 4 && static_cast<HRESULT>(-1) < 0);
static_assert(sizeof(PropertyTag) == 4 && static_cast<PropertyTag>(-1) > 0);
static_assert(sizeof(GUID) == 16);
static_assert(sizeof(vqSysAttrTimestampUTC) == 16);
static_assert(sizeof(vqSysTimestampFields) == 6 * sizeof(int32_t));
static_assert(sizeof(CzuBStr) == sizeof(wchar_t*));
static_assert(sizeof(wchar_t) == 4);
static_assert(E_NOTIMPL == static_cast<HRESULT>(0x80004001u) && E_OUTOFMEMORY < 0);
static_assert(VQ_E_PROPERTY_NOT_FOUND == static_cast<HRESULT>(0x80040371u));

TEST(InterfaceLayout, IdentifierBytes) {
  // Little-endian fields: the first bytes of the wire form are Data1's lowest byte first.
  const unsigned char expected[16] = {0xad, 0x0b, 0x8c, 0x29, 0x43, 0x43, 0x86, 0x48,
                                      0x9b, 0x3c, 0x1b, 0x58, 0x16, 0xed, 0x9e, 0xde};
  EXPECT_EQ(std::memcmp(&ZUVISA_EXPERT_ID, expected, 16), 0);
  const unsigned char unknown[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xc0, 0, 0, 0, 0, 0, 0, 0x46};
  EXPECT_EQ(std::memcmp(&IID_IUnknown, unknown, 16), 0);
}

}  // namespace
