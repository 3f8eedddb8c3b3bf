// The expert's own work between the host and the driver: merging the cache into items,
// the checks it makes before the driver sees a change, the change sink and notices, and its
// life. The driver is scripted (FakeDriver); the cache is real, over a file in a temp dir.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/PropertyTags.h"
#include "expert/ItemProperties.h"
#include "expert/objmodel/AllocationFaults.h"
#include "expert/objmodel/CvqDynamicPropertyBag.h"
#include "expert/testing/CacheFileWriter.h"
#include "expert/testing/FakeDriver.h"
#include "expert/testing/HostObjects.h"
#include "foundation/testing/ScopedEnv.h"
#include "foundation/testing/TempDir.h"
#include "zuvisa/zuvisa.h"

namespace {

using zu::testing::CacheContent;
using zu::testing::CollectingItemSink;
using zu::testing::DrainNames;
using zu::testing::DrainTags;
using zu::testing::FakeDriverState;
using zu::testing::LongOf;
using zu::testing::RecordingChangeSink;
using zu::testing::StringOf;

// QueryInterface hands out a reference that the returned pointer takes over, so the interface must
// go out of scope or be reset before the expert's last Release. Otherwise that Release does not
// return 0.
template <class I>
ZUComPtr<I> Query(IUnknown* object, const IID& iid) {
  void* out = nullptr;
  EXPECT_EQ(object->QueryInterface(iid, &out), S_OK);
  return ZUComPtr<I>(static_cast<I*>(out));
}

ZUComPtr<IvqSysPropertyBag4> NewBag() {
  return ZUComPtr<IvqSysPropertyBag4>(zu::objmodel::CreatePropertyBag());
}

// Gives each test a fresh expert over a scripted driver and a real cache file. The order of the
// members matters: cachePath is built from dir, cacheVariable from cachePath, and factory from
// state, and C++ initialises members in the order of declaration, whatever the constructor's list
// says. Destruction runs the other way, so the directory goes after everything that names a file
// in it.
class ExpertOperations : public ::testing::Test {
 protected:
  ExpertOperations() : cachePath(dir.File("rsrcid.xml")), factory(state) {}
  // The expert arrives with one reference, which the fixture owns. No driver or cache exists yet;
  // tests that need them call Initialise.
  void SetUp() override { ASSERT_EQ(createSysApiExpert(&expert), S_OK); }
  // Runs after the test body, when the local interface pointers are gone, so a reference leaked by
  // the expert or by a test shows here as a count other than 0. With the expert deleted, its
  // driver must be gone too, hence alive at 0.
  void TearDown() override {
    if (expert != nullptr) {
      EXPECT_EQ(expert->Release(), 0u);
    }
    EXPECT_EQ(state->alive, 0);
  }

  // The file is written first because Initialize builds the cache from that path. Without an
  // argument the cache holds no names. A failed ASSERT leaves only this helper, not the test that
  // called it.
  void Initialise(const CacheContent& cache = {}) {
    zu::testing::WriteCacheFile(cachePath, cache);
    ASSERT_EQ(expert->Initialize(), S_OK);
  }
  // SUCCEEDED also accepts S_FALSE, so this checks only that the call did not fail; tests that
  // care about S_OK against S_FALSE call EnumerateItemNames themselves.
  std::vector<std::wstring> ItemNames() {
    IvqSysEnumStringList* names = nullptr;
    EXPECT_EQ(SUCCEEDED(expert->EnumerateItemNames(&names)), true);
    return DrainNames(names);
  }

  zu::testing::TempDir dir;
  const std::string cachePath;
  // Points the cache at the temp directory before SetUp runs, so that no test reads or writes the
  // user's own cache file.
  zu::testing::ScopedEnv cacheVariable{"SIMVISA_RSRCID_PATH", cachePath};
  // Shared with the factory and not owned by a driver, so a test can still read the counters and
  // the number of living drivers after the driver is deleted.
  std::shared_ptr<FakeDriverState> state = std::make_shared<FakeDriverState>();
  zu::testing::FakeDriverFactory factory;
  // Holds the fixture's one reference. A test that releases the expert itself must set this to
  // null, or TearDown would release it again.
  IvqSysExpert2* expert = nullptr;
};

// Five names, of which three are GPIB instruments (GPIB0::5, GPIB0::9 and GPIB1::4::2);
// GPIB0::INTFC is an interface and the last name is USB. Two names have an identification. The
// counts of 5 names and 3 items expected further down come from this mix.
CacheContent GpibCache() {
  CacheContent cache;
  cache.interfaces["GPIB0"] = {"GPIB0::5::INSTR", "GPIB0::9::INSTR", "GPIB0::INTFC"};
  cache.interfaces["GPIB1"] = {"GPIB1::4::2::INSTR"};
  cache.interfaces["USB0"] = {"USB0::0x1::0x2::SN::INSTR"};
  cache.identifications["GPIB0::5::INSTR"] = {"Acme", "34401A", "SN5", "1.0"};
  cache.identifications["USB0::0x1::0x2::SN::INSTR"] = {"Usbco", "E5071C rev 2", "U1", "2"};
  return cache;
}

// --- without initialisation ---------------------------------------------------------------

TEST_F(ExpertOperations, OperationsWithoutDriverSayNotInitialisedAndClearTheirOutputs) {
  ZUComPtr<IvqSysPropertyBag4> bag = NewBag();
  auto createDelete = Query<IvqSysExpertCreateDelete>(expert, IID_IvqSysExpertCreateDelete);
  auto importExport = Query<IvqSysExpertImportExport>(expert, IID_IvqSysExpertImportExport);
  auto plugPlay = Query<IvqSysExpertPlugPlay>(expert, IID_IvqSysExpertPlugPlay);
  CollectingItemSink items;
  RecordingChangeSink sink;
  // The value 1 is no usable address. An output the expert forgets to clear keeps it and fails the
  // comparison with null, which a pointer that started as null could not show.
  auto* junkNames = reinterpret_cast<IvqSysEnumStringList*>(1);
  auto* junkItem = reinterpret_cast<IvqSysPropertyBag4*>(1);
  auto* junkTags = reinterpret_cast<IvqSysEnumPropertyTag*>(1);
  int32_t a = 7, b = 7;

  // Uninitialised, after a failed Initialize, after Uninitialize: all the same.
  state->constructResult = E_ACCESSDENIED;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    if (round == 1) {
      EXPECT_EQ(expert->Initialize(), E_ACCESSDENIED);
    }
    if (round == 2) {
      EXPECT_EQ(expert->Uninitialize(), S_OK);
    }
    EXPECT_EQ(expert->EnumerateItems(&items), ZUVISA_E_NOT_INITIALIZED);
    EXPECT_EQ(expert->EnumerateItemNames(&junkNames), ZUVISA_E_NOT_INITIALIZED);
    EXPECT_EQ(junkNames, nullptr);
    EXPECT_EQ(expert->GetItem(L"GPIB0::5::INSTR", &junkItem), ZUVISA_E_NOT_INITIALIZED);
    EXPECT_EQ(junkItem, nullptr);
    EXPECT_EQ(expert->SetAlias(L"x", L"y", 0, &a, nullptr), ZUVISA_E_NOT_INITIALIZED);
    EXPECT_EQ(a, 0);
    // Set back to a value other than 0, so that the check after ApplyItemChange sees that call's
    // own clearing and not the zero left by SetAlias.
    a = 7;
    junkTags = reinterpret_cast<IvqSysEnumPropertyTag*>(1);
    EXPECT_EQ(expert->ValidateItemChange(L"x", bag.get(), &junkTags, nullptr),
              ZUVISA_E_NOT_INITIALIZED);
    EXPECT_EQ(junkTags, nullptr);
    EXPECT_EQ(expert->ApplyItemChange(L"x", bag.get(), &a), ZUVISA_E_NOT_INITIALIZED);
    EXPECT_EQ(a, 0);
    junkTags = reinterpret_cast<IvqSysEnumPropertyTag*>(1);
    EXPECT_EQ(createDelete->ValidateNewItemRequest(bag.get(), &junkTags, &b),
              ZUVISA_E_NOT_INITIALIZED);
    EXPECT_EQ(junkTags, nullptr);
    EXPECT_EQ(b, 0);
    junkItem = reinterpret_cast<IvqSysPropertyBag4*>(1);
    EXPECT_EQ(createDelete->CreateNewItem(bag.get(), nullptr, &junkItem),
              ZUVISA_E_NOT_INITIALIZED);
    EXPECT_EQ(junkItem, nullptr);
    // The outputs left out here do not turn the result into E_POINTER, although null pointers are
    // reported before the missing driver; so these two are optional.
    EXPECT_EQ(createDelete->RemoveItem(L"x", -1, nullptr, nullptr), ZUVISA_E_NOT_INITIALIZED);
    EXPECT_EQ(importExport->PrepareImport(bag.get(), &a, 0, &b), ZUVISA_E_NOT_INITIALIZED);
    EXPECT_EQ(importExport->ImportItem(L"x", bag.get(), &a, nullptr), ZUVISA_E_NOT_INITIALIZED);
    EXPECT_EQ(plugPlay->SetChangeSink(&sink), ZUVISA_E_NOT_INITIALIZED);
    // Taking the sink away needs no driver: SetChangeSink answers S_OK when there is none to tell.
    // Only registering one is refused.
    EXPECT_EQ(plugPlay->SetChangeSink(nullptr), S_OK);
    // Null pointers are reported first.
    EXPECT_EQ(expert->GetItem(nullptr, &junkItem), E_POINTER);
    EXPECT_EQ(expert->EnumerateItems(nullptr), E_POINTER);
  }
  // SetChangeSink looks for the driver before it takes its reference, so a refused sink is left
  // with the single count it was created with.
  EXPECT_EQ(sink.References(), 1);
  EXPECT_TRUE(items.items.empty());
  // The expert itself gave the refusals; neither operation got as far as a driver.
  EXPECT_EQ(state->Count("EnumerateItems") + state->Count("SetItemAlias"), 0u);

  // What needs no driver still works.
  IvqSysEnumPropertyTag* tags = nullptr;
  ASSERT_EQ(importExport->GetExportTags(nullptr, &tags), S_OK);
  EXPECT_EQ(DrainTags(tags), (std::vector<PropertyTag>{TagBaudRate, TagDataBits, TagParity,
                                                        TagStopBits, TagFlowControl}));
}

// --- life -------------------------------------------------------------------------------

TEST_F(ExpertOperations, InitializeTwiceKeepsOneDriverAndOneCache) {
  Initialise(GpibCache());
  CacheContent second;
  second.interfaces["GPIB3"] = {"GPIB3::1::INSTR"};
  // The file changes between the two calls, so the names read afterwards tell which cache
  // answered.
  zu::testing::WriteCacheFile(cachePath, second);
  ASSERT_EQ(expert->Initialize(), S_OK);
  // Initialize creates the second driver while the first still exists and then moves it into the
  // member, which deletes the first: two created, one alive.
  EXPECT_EQ(state->created, 2);
  EXPECT_EQ(state->alive, 1);
  // Only the second file's name appears. The new cache takes the place of the old one, and the
  // names of GpibCache are not carried over.
  EXPECT_EQ(ItemNames(), (std::vector<std::wstring>{L"GPIB3::1::INSTR"}));
  EXPECT_EQ(expert->Uninitialize(), S_OK);
  EXPECT_EQ(state->alive, 0);
  // A second call finds a null cache and an empty driver pointer; both steps of the teardown
  // accept that.
  EXPECT_EQ(expert->Uninitialize(), S_OK);
}

TEST_F(ExpertOperations, UninitializeWithoutInitializeChangesNothing) {
  EXPECT_EQ(expert->Uninitialize(), S_OK);
  EXPECT_EQ(state->created, 0);
  // Still usable afterwards.
  Initialise();
  EXPECT_EQ(state->alive, 1);
}

// The directory in the path does not exist, so making the cache fails after the driver has been
// created. Initialize turns the exception into E_FAIL and then drops the driver, which is why one
// was created and none is alive. The expert is then back in its uninitialised state.
TEST_F(ExpertOperations, InitializeWhoseCacheCannotBeMadeFailsAndLeavesNoDriver) {
  const std::string missing = dir.File("no-such-dir/rsrcid.xml");
  ::setenv("SIMVISA_RSRCID_PATH", missing.c_str(), 1);
  EXPECT_EQ(expert->Initialize(), E_FAIL);
  EXPECT_EQ(state->created, 1);
  EXPECT_EQ(state->alive, 0);
  IvqSysEnumStringList* names = nullptr;
  EXPECT_EQ(expert->EnumerateItemNames(&names), ZUVISA_E_NOT_INITIALIZED);
}

// Initialize makes a cache only after the driver has reported success, so this failure ends before
// the cache's constructor runs. The fixture has not written the file either, as Initialise is not
// used here.
TEST_F(ExpertOperations, DriverThatFailsToStartIsDeletedAndNoCacheIsMade) {
  state->constructResult = E_FAIL;
  EXPECT_EQ(expert->Initialize(), E_FAIL);
  EXPECT_EQ(state->alive, 0);
  // No cache: its construction would have created the file.
  EXPECT_NE(::access(cachePath.c_str(), F_OK), 0);
}

// --- items ------------------------------------------------------------------------------

TEST_F(ExpertOperations, ItemNamesAreTheDriversThenTheCachesOnceInAnyCase) {
  // The driver's two names come first and keep their spelling. Of the five cached names
  // GPIB0::5::INSTR is dropped, as it differs from the driver's first name only in case: 2 + 5 - 1
  // = 6.
  state->items = {{L"gpib0::5::instr"}, {L"ASRL1::INSTR"}};
  Initialise(GpibCache());
  EXPECT_EQ(ItemNames(),
            (std::vector<std::wstring>{L"gpib0::5::instr", L"ASRL1::INSTR", L"GPIB0::9::INSTR",
                                       L"GPIB0::INTFC", L"GPIB1::4::2::INSTR",
                                       L"USB0::0x1::0x2::SN::INSTR"}));
}

TEST_F(ExpertOperations, NoNamesAnywhereGivesFalseAndNoEnumerator) {
  Initialise();
  auto* names = reinterpret_cast<IvqSysEnumStringList*>(1);
  EXPECT_EQ(expert->EnumerateItemNames(&names), S_FALSE);
  EXPECT_EQ(names, nullptr);
  // A failing driver must not look like an empty system: the same empty cache now gives E_FAIL in
  // place of S_FALSE.
  state->enumerateResult = E_FAIL;
  EXPECT_EQ(expert->EnumerateItemNames(&names), E_FAIL);
}

TEST_F(ExpertOperations, EnumeratedItemsCarryIdentificationAndCacheOnlyGpibInstruments) {
  // The first name is in lower case to match the cache's GPIB0::5::INSTR only when case is
  // ignored. The serial item has no entry in the cache, so nothing can identify it.
  state->items = {{L"gpib0::5::instr", 1, kInterfaceKindGpib},
                  {L"USB0::0x1::0x2::SN::INSTR", 1, kInterfaceKindUsb},
                  {L"ASRL1::INSTR", 0, kInterfaceKindSerial}};
  Initialise(GpibCache());
  CollectingItemSink sink;
  ASSERT_EQ(expert->EnumerateItems(&sink), S_OK);

  std::vector<std::wstring> names;
  // EnumerateItems shows the driver's lower-case name in upper case, unlike EnumerateItemNames,
  // which passes on the driver's spelling. The three driver items keep their order and the cache
  // adds two of its three GPIB instruments, which makes five.
  for (IvqSysPropertyBag4* item : sink.items) names.push_back(StringOf(item, TagResourceName));
  // The driver's GPIB0::5 is not shown again but gets the name's GPIB properties (this driver
  // left them out); the interface and the USB name are no items of the expert's.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"GPIB0::5::INSTR", L"USB0::0x1::0x2::SN::INSTR",
                                              L"ASRL1::INSTR", L"GPIB0::9::INSTR",
                                              L"GPIB1::4::2::INSTR"}));
  ASSERT_EQ(sink.items.size(), 5u);
  IvqSysPropertyBag4* dmm = sink.items[0];
  EXPECT_EQ(LongOf(dmm, TagGpibPrimaryAddress), 5);
  EXPECT_EQ(StringOf(dmm, TagManufacturerName), L"Acme");
  EXPECT_EQ(StringOf(dmm, TagModelName), L"34401A");
  // The number is taken from the model name when that holds exactly one run of digits: 34401A
  // gives 34401. E5071C rev 2 holds both 5071 and 2, so the USB item below gets 0 and not one of
  // them.
  EXPECT_EQ(LongOf(dmm, TagModelNumber), 34401);
  EXPECT_EQ(StringOf(dmm, TagSerialNumber), L"SN5");
  EXPECT_EQ(StringOf(dmm, zu::expert::TagFirmwareRevision), L"1.0");
  EXPECT_EQ(LongOf(sink.items[1], TagModelNumber), 0);  // two numbers in the model
  EXPECT_EQ(StringOf(sink.items[1], TagManufacturerName), L"Usbco");
  EXPECT_EQ(StringOf(sink.items[2], TagManufacturerName), L"<none>");  // not present

  IvqSysPropertyBag4* cacheOnly = sink.items[4];
  EXPECT_EQ(LongOf(cacheOnly, TagInterfaceKind), 3);
  EXPECT_EQ(StringOf(cacheOnly, TagParentName), L"GPIB1");
  // The name GPIB1::4::2::INSTR is taken apart: GPIB1 is the parent, 4 the primary address and 2
  // the secondary. A name with one address, such as GPIB0::9::INSTR, gets -1 as its secondary
  // address, since 0 could be taken for a real one.
  EXPECT_EQ(LongOf(cacheOnly, TagGpibPrimaryAddress), 4);
  EXPECT_EQ(LongOf(cacheOnly, TagGpibSecondaryAddress), 2);
  EXPECT_EQ(LongOf(cacheOnly, TagPresent), 1);
  EXPECT_EQ(LongOf(cacheOnly, Tag1037), 0x140000);
  EXPECT_EQ(StringOf(cacheOnly, TagManufacturerName), L"");
  EXPECT_EQ(LongOf(sink.items[3], TagGpibSecondaryAddress), -1);
  EXPECT_EQ(state->Count("CompleteItemProperties"), 2u);
  EXPECT_TRUE(sink.Clear());  // the expert kept none of them
}

TEST_F(ExpertOperations, EnumerationFailuresAndEmptyDriversKeepTheirMeaning) {
  Initialise(GpibCache());
  CollectingItemSink sink;
  // The cache has instruments to offer, yet the sink must stay empty: a driver that fails ends the
  // enumeration before the cache's items are added.
  state->enumerateResult = E_FAIL;
  EXPECT_EQ(expert->EnumerateItems(&sink), E_FAIL);
  EXPECT_TRUE(sink.items.empty());
  state->enumerateResult = S_OK;  // no driver items: the cache's GPIB instruments make it S_OK
  EXPECT_EQ(expert->EnumerateItems(&sink), S_OK);
  // The three GPIB instruments of GpibCache. Its interface and its USB name are not turned into
  // items.
  EXPECT_EQ(sink.items.size(), 3u);
}

TEST_F(ExpertOperations, GetItemOfACacheOnlyGpibInstrumentIsBuiltFromItsName) {
  state->aliases[L"GPIB0::9::INSTR"] = L"scope";
  Initialise(GpibCache());
  IvqSysPropertyBag4* item = nullptr;
  // The request is in lower case and the cache has the name in upper case, so the lookup ignores
  // case. The item then carries the name as the host wrote it, not the cache's spelling.
  ASSERT_EQ(expert->GetItem(L"gpib0::9::instr", &item), S_OK);
  EXPECT_EQ(LongOf(item, TagInterfaceKind), 3);
  EXPECT_EQ(StringOf(item, TagParentName), L"GPIB0");
  EXPECT_EQ(LongOf(item, TagGpibPrimaryAddress), 9);
  EXPECT_EQ(LongOf(item, TagGpibSecondaryAddress), -1);
  EXPECT_EQ(StringOf(item, TagAlias), L"scope");
  EXPECT_EQ(StringOf(item, TagResourceName), L"gpib0::9::instr");
  // The driver is asked for the alias alone; the other properties come from the name and the
  // cache.
  EXPECT_EQ(state->Count("GetItemProperties"), 0u);
  // The caller holds the only reference, so the expert kept none.
  EXPECT_EQ(item->Release(), 0u);

  ASSERT_EQ(expert->GetItem(L"GPIB0::5::INSTR", &item), S_OK);  // identified, no alias
  EXPECT_EQ(StringOf(item, TagModelName), L"34401A");
  EXPECT_EQ(StringOf(item, TagAlias), L"<none>");
  EXPECT_EQ(item->Release(), 0u);
}

TEST_F(ExpertOperations, GetItemOfACacheOnlyGpibInstrumentFailsWhenItsAliasCannotBeRead) {
  state->aliases[L"GPIB0::9::INSTR"] = L"scope";
  Initialise(GpibCache());
  // An item without its alias is not the item: the driver's failure is the host's result.
  for (HRESULT failure : {E_OUTOFMEMORY, E_FAIL}) {
    // Two different codes are tried, so that a result mapped to one fixed error would fail in one
    // of the rounds.
    state->aliasFailure = failure;
    IvqSysPropertyBag4* item = reinterpret_cast<IvqSysPropertyBag4*>(1);
    EXPECT_EQ(expert->GetItem(L"GPIB0::9::INSTR", &item), failure);
    EXPECT_EQ(item, nullptr);
  }
  // The same expert must serve the item again once the alias can be read; the earlier failures may
  // leave no trace in it.
  state->aliasFailure = S_OK;
  IvqSysPropertyBag4* item = nullptr;
  ASSERT_EQ(expert->GetItem(L"GPIB0::9::INSTR", &item), S_OK);
  EXPECT_EQ(StringOf(item, TagAlias), L"scope");
  EXPECT_EQ(item->Release(), 0u);
}

TEST_F(ExpertOperations, GetItemFromTheDriverGetsIdentificationOrItsError) {
  state->items = {{L"USB0::0x1::0x2::SN::INSTR"}};
  Initialise(GpibCache());
  IvqSysPropertyBag4* item = nullptr;
  // The cache's identification is found for a lower-case request too, and here it is added to an
  // item that came from the driver.
  ASSERT_EQ(expert->GetItem(L"usb0::0x1::0x2::sn::instr", &item), S_OK);
  EXPECT_EQ(StringOf(item, TagSerialNumber), L"U1");
  EXPECT_EQ(item->Release(), 0u);
  item = reinterpret_cast<IvqSysPropertyBag4*>(1);
  // This name is in the cache, but it is an interface and not an instrument, so no item is built
  // from it. The request goes to the driver, which does not have the name, and its error is passed
  // on.
  EXPECT_EQ(expert->GetItem(L"GPIB0::INTFC", &item), VQ_E_RESOURCE_NOT_ACCESSIBLE);
  EXPECT_EQ(item, nullptr);
}

TEST_F(ExpertOperations, AllocationFailuresAnywhereInAReadLeaveNothingBehind) {
  state->items = {{L"USB0::0x1::0x2::SN::INSTR"}};
  Initialise(GpibCache());
  // Every allocation point of each read, one after the other; sanitizer builds see leaks.
  for (const wchar_t* name : {L"GPIB0::9::INSTR", L"USB0::0x1::0x2::SN::INSTR"}) {
    // Fails the first allocation, then the second, and so on until a run ends with no failure
    // fired, which means that nth has passed the last allocation. If a read allocated three times,
    // rounds 1 to 3 would fail and round 4 would succeed and end the loop.
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(nth);
      IvqSysPropertyBag4* item = reinterpret_cast<IvqSysPropertyBag4*>(1);
      HRESULT result = S_OK;
      bool fired = false;
      {
        // The failure is armed for the call alone. Whether it fired has to be read before the
        // scope ends, and the checks run after it, so they cannot set it off.
        zu::objmodel::ScopedAllocationFailure fail(nth);
        result = expert->GetItem(name, &item);
        fired = fail.fired();
      }
      if (!fired) {
        EXPECT_EQ(result, S_OK);
        EXPECT_EQ(item->Release(), 0u);
        break;
      }
      // Each failed allocation must give this one code and a null item; an E_FAIL, or an item with
      // part of its properties, is wrong.
      EXPECT_EQ(result, E_OUTOFMEMORY);
      EXPECT_EQ(item, nullptr);
    }
  }
  // The same walk for the list of names. The driver's only name is also in the cache, so the
  // complete list has 1 + 5 - 1 = 5 names.
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    IvqSysEnumStringList* names = nullptr;
    HRESULT result = S_OK;
    bool fired = false;
    {
      zu::objmodel::ScopedAllocationFailure fail(nth);
      result = expert->EnumerateItemNames(&names);
      fired = fail.fired();
    }
    if (!fired) {
      EXPECT_EQ(result, S_OK);
      EXPECT_EQ(DrainNames(names).size(), 5u);
      break;
    }
    EXPECT_EQ(result, E_OUTOFMEMORY);
    EXPECT_EQ(names, nullptr);
  }
}

// --- aliases and change checks --------------------------------------------------------------

TEST_F(ExpertOperations, AliasTextRule) {
  Initialise();
  // The longest alias has 80 characters: 80 pass and 81 do not. Letters, digits, hyphen and
  // underscore are accepted, while a space, a dot and a colon are not. An empty alias is valid.
  const struct {
    std::wstring alias;
    HRESULT result;
  } cases[] = {
      {L"", S_OK},
      {L"bench-dmm_2", S_OK},
      {std::wstring(80, L'a'), S_OK},
      {std::wstring(81, L'a'), VQ_E_INVALID_ALIAS},
      {L"bench dmm", VQ_E_INVALID_ALIAS},
      {L"dmm.1", VQ_E_INVALID_ALIAS},
      {L"a:b", VQ_E_INVALID_ALIAS},
  };
  // Counts the calls the driver should have seen so far. Only accepted aliases add one, so after
  // all seven rows it stands at 3, and a refused alias that reached the driver would show at once.
  size_t driverCalls = 0;
  for (const auto& c : cases) {
    int32_t takenOver = 9;
    CzuBStr other;
    EXPECT_EQ(expert->SetAlias(L"ASRL1::INSTR", c.alias.c_str(), 1, &takenOver, &other), c.result)
        << c.alias.size();
    driverCalls += c.result == S_OK;
    EXPECT_EQ(state->Count("SetItemAlias"), driverCalls);
    // The output is cleared for refused aliases as well, so the 9 must not survive in any row.
    EXPECT_EQ(takenOver, 0);
  }
  // Optional outputs may be left out; a null alias takes the alias away.
  EXPECT_EQ(expert->SetAlias(L"ASRL1::INSTR", nullptr, 0, nullptr, nullptr), S_OK);
  // The driver receives an empty string for a null alias, so it has one way of being told to
  // remove it.
  EXPECT_EQ(state->lastAlias, L"");
}

// One request with the expected verdict. The message is null in the rows that are accepted.
struct SerialCase {
  uint32_t dataBits, parity, stopBits, flow;
  HRESULT result;
  const wchar_t* message;
};

TEST_F(ExpertOperations, SerialChangesAreCheckedBeforeTheDriverTriesThem) {
  Initialise();
  // The rows sit on the edges: 5 and 8 data bits pass, 4 and 9 fail; parity 4 passes and 5 fails.
  // Flow control is a set and not a range, as 4 passes while 3 does not. Each refused row has a
  // single wrong value, so the message expected names the check that must have fired.
  const SerialCase cases[] = {
      {8, 0, 10, 0, S_OK, nullptr},
      {5, 4, 20, 4, S_OK, nullptr},
      {4, 0, 10, 0, VQ_E_INVALID_VALUE, L"Invalid value for data bits."},
      {9, 0, 10, 0, VQ_E_INVALID_VALUE, L"Invalid value for data bits."},
      {8, 5, 10, 0, VQ_E_INVALID_VALUE, L"Invalid value for parity."},
      {8, 0, 11, 0, VQ_E_INVALID_VALUE, L"Invalid value for stop bits."},
      {8, 0, 10, 3, VQ_E_INVALID_VALUE, L"Invalid value for flow control."},
  };
  size_t tried = 0;
  for (const SerialCase& c : cases) {
    // Packs the row into one number for the failure output, different for each row: 8, 0, 10, 0
    // gives 8010 and 5, 4, 20, 4 gives 5424.
    SCOPED_TRACE(c.dataBits * 1000 + c.parity * 100 + c.stopBits + c.flow);
    ZUComPtr<IvqSysPropertyBag4> request = NewBag();
    request->SetLong(TagInterfaceKind, kInterfaceKindSerial);  // signed, as hosts may write it
    // An unusual rate that the accepted rows carry through: the expert does not check the baud
    // rate and leaves the decision to the driver.
    request->SetULong(TagBaudRate, 12345);
    request->SetULong(TagDataBits, c.dataBits);
    request->SetULong(TagParity, c.parity);
    request->SetULong(TagStopBits, c.stopBits);
    request->SetULong(TagFlowControl, c.flow);
    IvqSysEnumPropertyTag* tags = nullptr;
    CzuBStr message;
    EXPECT_EQ(expert->ValidateItemChange(L"ASRL1::INSTR", request.get(), &tags, &message),
              c.result);
    tried += c.result == S_OK;
    // Compared with the running total in refused rows too, which shows that a bad value is stopped
    // before the driver tries any settings.
    EXPECT_EQ(state->Count("ApplySerialSettings"), tried);
    if (c.result == S_OK) {
      EXPECT_TRUE(message.IsNull());
      EXPECT_EQ(DrainTags(tags), (std::vector<PropertyTag>{TagBaudRate, TagDataBits, TagParity,
                                                            TagStopBits, TagFlowControl}));
    } else {
      EXPECT_EQ(tags, nullptr);
      EXPECT_EQ(std::wstring(message.get()), c.message);
      // Without a place for the text the result is the same.
      EXPECT_EQ(expert->ValidateItemChange(L"ASRL1::INSTR", request.get(), &tags, nullptr),
                c.result);
    }
  }
}

TEST_F(ExpertOperations, SerialRefusalOfTheDriverIsPassedOnWithItsMessage) {
  Initialise();
  // The values in this request pass the expert's own checks, so the refusal and its text can only
  // come from the driver.
  state->serialResult = VQ_E_INVALID_VALUE;
  state->serialMessage = L"The resource does not support this baud rate.";
  ZUComPtr<IvqSysPropertyBag4> request = NewBag();
  request->SetULong(TagInterfaceKind, kInterfaceKindSerial);
  // Writes 8 data bits, 10 for the stop bits and 0 for parity and flow control. The baud rate is
  // not written and the request still reaches the driver, whereas the missing parity further down
  // ends in the bag's error.
  for (PropertyTag tag : {TagDataBits, TagParity, TagStopBits, TagFlowControl}) {
    request->SetULong(tag, tag == TagDataBits ? 8 : tag == TagStopBits ? 10 : 0);
  }
  IvqSysEnumPropertyTag* tags = nullptr;
  CzuBStr message;
  EXPECT_EQ(expert->ValidateItemChange(L"ASRL1::INSTR", request.get(), &tags, &message),
            VQ_E_INVALID_VALUE);
  EXPECT_EQ(tags, nullptr);
  EXPECT_EQ(std::wstring(message.get()), state->serialMessage);
  // A missing value is the bag's error.
  request->Remove(TagParity);
  message = CzuBStr();  // the out-parameter's old text is the caller's to free
  EXPECT_EQ(expert->ValidateItemChange(L"ASRL1::INSTR", request.get(), &tags, &message),
            VQ_E_PROPERTY_NOT_FOUND);
}

TEST_F(ExpertOperations, TcpipChangesBuildTheNewNameFromTheItemsClass) {
  Initialise();
  struct TcpipCase {
    const wchar_t* item;
    uint32_t port;            // 0: no port tag
    const wchar_t* device;    // null: no device tag
    HRESULT result;
    // The first part and the class come from the item's old name, the host and the port or device
    // from the request. TCPIP0::old::5025::SOCKET with new.lab and 5026 becomes
    // TCPIP0::new.lab::5026::SOCKET. Port 65536, one above the largest TCP port, is refused before
    // any name is tried.
    const wchar_t* tested;    // name given to TestItemAccess, null if not called
    std::vector<PropertyTag> tags;
  } cases[] = {
      {L"TCPIP0::old::5025::SOCKET", 5026, nullptr, S_OK, L"TCPIP0::new.lab::5026::SOCKET",
       {TagHostName, TagTcpipPort}},
      {L"TCPIP0::old::5025::SOCKET", 65536, nullptr, VQ_E_INVALID_VALUE, nullptr, {}},
      {L"TCPIP0::old::inst0::INSTR", 0, L"hislip0", S_OK, L"TCPIP0::new.lab::hislip0::INSTR",
       {TagHostName, TagTcpipDeviceName}},
      {L"TCPIP0::old::INSTR", 0, nullptr, S_OK, L"TCPIP0::new.lab::INSTR",
       {TagHostName, TagTcpipDeviceName}},
      // Neither SOCKET nor INSTR (a class in lower case, another class): nothing to try,
      // but the tags checked so far are handed out.
      {L"TCPIP0::old::inst0::instr", 0, nullptr, S_FALSE, nullptr, {TagHostName}},
      {L"TCPIP0::old::INTFC", 0, nullptr, S_FALSE, nullptr, {TagHostName}},
  };
  for (const TcpipCase& c : cases) {
    SCOPED_TRACE(std::string(c.item, c.item + std::wcslen(c.item)));
    // The fake keeps the name of its last call, so it is cleared for each row; an empty name
    // afterwards means that the driver was not asked.
    state->lastRsrcName.clear();
    ZUComPtr<IvqSysPropertyBag4> request = NewBag();
    request->SetULong(TagInterfaceKind, kInterfaceKindTcpip);
    request->SetString(TagHostName, L"new.lab");
    // Written in every row, 0 included. The INSTR rows do not get the port tag back, so a port in
    // the request does not make it part of the answer for that class.
    request->SetULong(TagTcpipPort, c.port);
    if (c.device != nullptr) request->SetString(TagTcpipDeviceName, c.device);
    IvqSysEnumPropertyTag* tags = nullptr;
    CzuBStr message;
    EXPECT_EQ(expert->ValidateItemChange(c.item, request.get(), &tags, &message), c.result);
    EXPECT_EQ(state->lastRsrcName, c.tested != nullptr ? c.tested : L"");
    EXPECT_EQ(DrainTags(tags), c.tags);
    if (c.result == VQ_E_INVALID_VALUE) {
      EXPECT_EQ(std::wstring(message.get()), L"Invalid value for port.");
    }
  }
}

TEST_F(ExpertOperations, OtherKindsAreNotCheckedAndAMissingKindIsTheBagsError) {
  Initialise();
  ZUComPtr<IvqSysPropertyBag4> request = NewBag();
  IvqSysEnumPropertyTag* tags = nullptr;
  // The bag is still empty. The interface kind decides which checks apply, so its absence ends the
  // call with the error the bag gave.
  EXPECT_EQ(expert->ValidateItemChange(L"USB0::1::2::3::INSTR", request.get(), &tags, nullptr),
            VQ_E_PROPERTY_NOT_FOUND);
  request->SetULong(TagInterfaceKind, kInterfaceKindUsb);
  EXPECT_EQ(expert->ValidateItemChange(L"USB0::1::2::3::INSTR", request.get(), &tags, nullptr),
            S_FALSE);
  EXPECT_EQ(tags, nullptr);
  request = NewBag();
  // A kind stored as text is not converted to a number, even when the text is one.
  request->SetString(TagInterfaceKind, L"5");
  EXPECT_EQ(expert->ValidateItemChange(L"USB0::1::2::3::INSTR", request.get(), &tags, nullptr),
            VQ_E_PROPERTY_TYPE_MISMATCH);
}

// --- import ------------------------------------------------------------------------------

TEST_F(ExpertOperations, PrepareImportFlagsOurOwnTcpipInstrumentsInEitherIntegerType) {
  Initialise();
  auto importExport = Query<IvqSysExpertImportExport>(expert, IID_IvqSysExpertImportExport);
  // The rows separate two decisions. The expert name, compared without regard to case, decides
  // whether the driver is called; the flag also needs the TCPIP kind and a device. So the serial
  // row and the row that is no device reach the driver but get flag 0, and a foreign or absent
  // expert name is S_OK with nothing done.
  const struct {
    const wchar_t* expertName;  // null: none
    bool signedKind;
    uint32_t kind;
    int32_t isDevice;
    int32_t flag;
    // A running total over the rows, not a count for one row: it stays at 4 for the last two,
    // which do not reach the driver.
    size_t driverCalls;
  } cases[] = {
      {L"ZU-VISA", false, kInterfaceKindTcpip, 1, 1, 1},
      {L"zu-visa", true, kInterfaceKindTcpip, 1, 1, 2},
      {L"zu-visa", false, kInterfaceKindSerial, 1, 0, 3},
      {L"zu-visa", false, kInterfaceKindTcpip, 0, 0, 4},
      {L"other", false, kInterfaceKindTcpip, 1, 0, 4},
      {nullptr, false, kInterfaceKindTcpip, 1, 0, 4},
  };
  for (const auto& c : cases) {
    ZUComPtr<IvqSysPropertyBag4> item = NewBag();
    if (c.expertName != nullptr) item->SetString(zu::expert::TagExpertName, c.expertName);
    if (c.signedKind) {
      item->SetLong(TagInterfaceKind, static_cast<int32_t>(c.kind));
    } else {
      item->SetULong(TagInterfaceKind, c.kind);
    }
    item->SetBool(TagIsDevice, c.isDevice);
    // Both outputs start at 7, so a row that skips the driver must still set them to 0.
    int32_t result = 7, flag = 7;
    EXPECT_EQ(importExport->PrepareImport(item.get(), &result, 0, &flag), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(state->Count("PrepareImportItem"), c.driverCalls);
  }
  int32_t result = 0;
  EXPECT_EQ(importExport->PrepareImport(nullptr, &result, 0, &result), E_POINTER);
}

TEST_F(ExpertOperations, CreateDeleteAndImportGoToTheDriver) {
  Initialise();
  auto createDelete = Query<IvqSysExpertCreateDelete>(expert, IID_IvqSysExpertCreateDelete);
  auto importExport = Query<IvqSysExpertImportExport>(expert, IID_IvqSysExpertImportExport);
  ZUComPtr<IvqSysPropertyBag4> request = NewBag();
  int32_t status = 5, out1 = 5, out2 = 5, result = 5;
  IvqSysPropertyBag4* item = nullptr;
  EXPECT_EQ(createDelete->CreateNewItem(request.get(), &status, &item), S_OK);
  EXPECT_EQ(status, 0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Release(), 0u);
  // A null request is refused by the expert, which is why the count of CreateItem below stays at
  // 1.
  EXPECT_EQ(createDelete->CreateNewItem(nullptr, &status, &item), E_POINTER);
  EXPECT_EQ(createDelete->RemoveItem(L"TCPIP0::h::INSTR", -1, &out1, &out2), S_OK);
  EXPECT_EQ(out1 + out2, 0);
  status = 5;
  EXPECT_EQ(importExport->ImportItem(L"ASRL1::INSTR", request.get(), &result, &status), S_OK);
  EXPECT_EQ(status, 0);
  // The result pointer is required here, unlike the status pointer, which may be null.
  EXPECT_EQ(importExport->ImportItem(L"ASRL1::INSTR", request.get(), nullptr, &status), E_POINTER);
  EXPECT_EQ(state->Count("CreateItem"), 1u);
  EXPECT_EQ(state->Count("DeleteItem"), 1u);
  // An import reaches the driver as a change to the named item; the call refused above for its
  // null pointer is not counted.
  EXPECT_EQ(state->Count("ModifyItem"), 1u);
}

// --- sink and notices -----------------------------------------------------------------------

TEST_F(ExpertOperations, ReplacingTheSinkReleasesTheOldOneOnce) {
  Initialise();
  auto plugPlay = Query<IvqSysExpertPlugPlay>(expert, IID_IvqSysExpertPlugPlay);
  RecordingChangeSink first, second;
  EXPECT_EQ(plugPlay->SetChangeSink(nullptr), S_OK);  // none held: only the driver hears it
  EXPECT_EQ(state->Count("DisableChangeNotification"), 1u);
  ASSERT_EQ(plugPlay->SetChangeSink(&first), S_OK);
  // One reference is the test's own, from the sink's creation, and the other is the expert's.
  EXPECT_EQ(first.References(), 2);
  EXPECT_TRUE(state->notifyEnabled);
  ASSERT_EQ(plugPlay->SetChangeSink(&second), S_OK);
  // Taking the second sink releases the first, and the count of releases shows that this happened
  // exactly once.
  EXPECT_EQ(first.References(), 1);
  EXPECT_EQ(first.Releases(), 1);
  EXPECT_EQ(second.References(), 2);
  ASSERT_EQ(plugPlay->SetChangeSink(nullptr), S_OK);
  EXPECT_EQ(second.References(), 1);
  EXPECT_FALSE(state->notifyEnabled);
  // A sink still held at the end is released by the expert's destruction.
  ASSERT_EQ(plugPlay->SetChangeSink(&first), S_OK);
  // This interface holds a reference to the expert, so it has to go first for the next Release to
  // be the last one.
  plugPlay.Reset();
  EXPECT_EQ(expert->Release(), 0u);
  // Keeps TearDown from releasing an expert that no longer exists.
  expert = nullptr;
  EXPECT_EQ(first.References(), 1);
}

TEST_F(ExpertOperations, DriverNoticesArriveAsChangedOnTheCallingThread) {
  Initialise();
  auto plugPlay = Query<IvqSysExpertPlugPlay>(expert, IID_IvqSysExpertPlugPlay);
  RecordingChangeSink sink;
  ASSERT_EQ(plugPlay->SetChangeSink(&sink), S_OK);
  ZUComPtr<IvqSysPropertyBag4> request = NewBag();
  int32_t result = 0;
  // The driver reports the change from inside this call, and SendNotice calls the sink on the same
  // thread. The notice is therefore there when the call returns, and the test need not wait.
  ASSERT_EQ(expert->ApplyItemChange(L"ASRL1::INSTR", request.get(), &result), S_OK);
  ASSERT_EQ(sink.Notices().size(), 1u);
  EXPECT_EQ(sink.Notices()[0].kind, kItemsChanged);
  EXPECT_EQ(sink.Notices()[0].names, std::vector<std::wstring>{L"ASRL1::INSTR"});
  EXPECT_EQ(sink.Notices()[0].thread, std::this_thread::get_id());
  // The handler's other operations, and an empty list, which sends nothing.
  state->handler->OnItemsAdded({"A", "B"});
  state->handler->OnItemsRemoved({"C"});
  state->handler->OnItemsChanged({});
  // One notice from the change above and two from the handler; SendNotice returns early for the
  // empty list.
  ASSERT_EQ(sink.Notices().size(), 3u);
  EXPECT_EQ(sink.Notices()[1].kind, kItemsAdded);
  EXPECT_EQ(sink.Notices()[1].names, (std::vector<std::wstring>{L"A", L"B"}));
  EXPECT_EQ(sink.Notices()[2].kind, kItemsRemoved);
  // The sink lives on this test's stack, while the expert is released later, in TearDown. Without
  // this line the expert would then release a sink that is already gone.
  ASSERT_EQ(plugPlay->SetChangeSink(nullptr), S_OK);
}

TEST_F(ExpertOperations, ANoticeThatCannotBeBuiltIsDroppedAndTheNextOneArrives) {
  Initialise();
  auto plugPlay = Query<IvqSysExpertPlugPlay>(expert, IID_IvqSysExpertPlugPlay);
  RecordingChangeSink sink;
  ASSERT_EQ(plugPlay->SetChangeSink(&sink), S_OK);
  {
    zu::objmodel::ScopedAllocationFailure fail(1);  // the list of names
    // SendNotice catches the failure, so nothing is thrown into the driver that called the
    // handler, and the sink is not called with an incomplete list.
    state->handler->OnItemsAdded({"A"});
    EXPECT_TRUE(fail.fired());
  }
  EXPECT_TRUE(sink.Notices().empty());
  state->handler->OnItemsAdded({"B"});
  ASSERT_EQ(sink.Notices().size(), 1u);
  EXPECT_EQ(sink.Notices()[0].names, std::vector<std::wstring>{L"B"});
  ASSERT_EQ(plugPlay->SetChangeSink(nullptr), S_OK);
}

TEST_F(ExpertOperations, ASinkRegisteredBeforeAnotherInitializeHearsTheNewDriver) {
  Initialise();
  auto plugPlay = Query<IvqSysExpertPlugPlay>(expert, IID_IvqSysExpertPlugPlay);
  RecordingChangeSink sink;
  ASSERT_EQ(plugPlay->SetChangeSink(&sink), S_OK);
  // The expert still holds the sink from before. Initialize sees that and turns notification on in
  // the new driver, so the host need not register the sink again.
  ASSERT_EQ(expert->Initialize(), S_OK);
  EXPECT_TRUE(state->notifyEnabled);
  ASSERT_EQ(plugPlay->SetChangeSink(nullptr), S_OK);
}

TEST_F(ExpertOperations, ASinkMayReplaceItselfFromInsideANotice) {
  Initialise();
  auto plugPlay = Query<IvqSysExpertPlugPlay>(expert, IID_IvqSysExpertPlugPlay);
  RecordingChangeSink next;
  auto owned = std::make_unique<RecordingChangeSink>();  // freed once its count says so
  RecordingChangeSink* first = owned.get();
  // Runs inside SendNotice, with expertLock already held by this thread. SetChangeSink takes the
  // lock once more and lets go of the expert's reference to the first sink, so the copy that
  // SendNotice made for the call is what keeps that sink alive here.
  first->OnNotice([&](IvqSysExpert2* from, const zu::testing::Notice&) {
    auto replug = Query<IvqSysExpertPlugPlay>(from, IID_IvqSysExpertPlugPlay);
    EXPECT_EQ(replug->SetChangeSink(&next), S_OK);  // same thread: expertLock is recursive
    EXPECT_GE(first->References(), 1);               // still held for the running call
  });
  ASSERT_EQ(plugPlay->SetChangeSink(first), S_OK);
  first->Release();  // only the expert holds it now
  state->handler->OnItemsAdded({"A"});
  // The count starts at 1 and goes to 2 when registered, to 1 with the test's Release, to 2 with
  // SendNotice's copy, to 1 when replaced and to 0 when the notice ends. Reading it now is valid
  // because the unique_ptr still owns the object.
  EXPECT_EQ(first->References(), 0);
  EXPECT_EQ(next.References(), 2);
  ASSERT_EQ(plugPlay->SetChangeSink(nullptr), S_OK);
}

}  // namespace
