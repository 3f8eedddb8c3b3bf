// The plug-in as the host meets it: createSysApiExpert, the host interfaces and nothing else,
// over the stand-in VISA library, a real configuration file and a real cache file that
// changes underneath. Every object handed out is released, and each test ends with the expert
// freed by its last Release.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cwctype>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "expert/testing/HostObjects.h"
#include "expert/testing/HostSession.h"
#include "foundation/testing/ChildProcess.h"
#include "foundation/testing/StandardErrorCapture.h"
#include "rsrcidcache/testing/CacheThreadFaults.h"
#include "zuvisa/zuvisa.h"

namespace {

using zu::testing::CacheContent;
using zu::testing::CollectingItemSink;
using zu::testing::DrainNames;
using zu::testing::DrainTags;
using zu::testing::LongOf;
using zu::testing::Notice;
using zu::testing::RecordingChangeSink;
using zu::testing::StringOf;

// Tags of the item model, by number as a host knows them.
constexpr PropertyTag kResourceName = 0x101D000, kAlias = 0x101F000, kKind = 0x1002000,
                      kIsDevice = 0x1001000, kPresent = 0x1024000, kManufacturer = 0x1004000,
                      kModel = 0x1006000, kModelNumber = 0x10A1000, kSerial = 0x1007000,
                      kFirmware = 0x102F000, kPrimary = 0x1035000, kSecondary = 0x1036000,
                      kParent = 0x100A000, kExpertName = 0x101E000, kDataBits = 0x4003000,
                      kParity = 0x4004000, kStopBits = 0x4005000, kFlow = 0x4006000,
                      kBaud = 0x4002000;

template <class I>
I* Query(IUnknown* object, const IID& iid) {
  void* out = nullptr;
  EXPECT_EQ(object->QueryInterface(iid, &out), S_OK);
  return static_cast<I*>(out);
}

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return text;
}

class ExpertSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(createSysApiExpert(&expert), S_OK);
    createDelete = Query<IvqSysExpertCreateDelete>(expert, IID_IvqSysExpertCreateDelete);
    plugPlay = Query<IvqSysExpertPlugPlay>(expert, IID_IvqSysExpertPlugPlay);
    importExport = Query<IvqSysExpertImportExport>(expert, IID_IvqSysExpertImportExport);
  }
  void TearDown() override {
    if (expert == nullptr) return;
    EXPECT_EQ(importExport->Release(), 3u);
    EXPECT_EQ(plugPlay->Release(), 2u);
    EXPECT_EQ(createDelete->Release(), 1u);
    EXPECT_EQ(expert->Release(), 0u);
  }

  std::vector<std::wstring> ItemNames() {
    IvqSysEnumStringList* names = nullptr;
    EXPECT_EQ(expert->EnumerateItemNames(&names), S_OK);
    return DrainNames(names);
  }
  // A new bag of the expert's own, obtained the way a host does: a clone of an item.
  IvqSysPropertyBag4* ItemBag(const wchar_t* name) {
    IvqSysPropertyBag4* item = nullptr;
    EXPECT_EQ(expert->GetItem(name, &item), S_OK) << name;
    return item;
  }
  IvqSysPropertyBag4* EmptyBag() {
    IvqSysPropertyBag4* bag = ItemBag(L"GPIB0::5::INSTR");
    EXPECT_EQ(bag->Clear(), S_OK);
    return bag;
  }

  zu::testing::HostSession session;
  IvqSysExpert2* expert = nullptr;
  IvqSysExpertCreateDelete* createDelete = nullptr;
  IvqSysExpertPlugPlay* plugPlay = nullptr;
  IvqSysExpertImportExport* importExport = nullptr;
};

TEST_F(ExpertSession, ReadingSession) {
  ASSERT_EQ(expert->Initialize(), S_OK);

  // Names: VISA's first, then the cache's; no name twice in any letter case.
  const std::vector<std::wstring> names = ItemNames();
  std::set<std::wstring> upper;
  for (const std::wstring& name : names) EXPECT_TRUE(upper.insert(Upper(name)).second) << name;
  for (const wchar_t* expected : {L"GPIB0::5::INSTR", L"USB0::0X1AB1::0X0588::DS1ZA1234::0::INSTR",
                                  L"ASRL4::INSTR", L"GPIB0::22::INSTR"}) {
    EXPECT_EQ(upper.count(expected), 1u) << expected;
  }
  EXPECT_EQ(names.back(), L"GPIB0::22::INSTR");

  // Items: identification merged into VISA's items, the cache-only instrument added.
  CollectingItemSink sink;
  ASSERT_EQ(expert->EnumerateItems(&sink), S_OK);
  std::set<std::wstring> itemNames;
  IvqSysPropertyBag4* scope = nullptr;
  IvqSysPropertyBag4* cacheOnly = nullptr;
  for (IvqSysPropertyBag4* item : sink.items) {
    const std::wstring name = StringOf(item, kResourceName);
    EXPECT_TRUE(itemNames.insert(Upper(name)).second) << name;
    if (Upper(name) == L"USB0::0X1AB1::0X0588::DS1ZA1234::0::INSTR") scope = item;
    if (name == L"GPIB0::22::INSTR") cacheOnly = item;
  }
  ASSERT_NE(scope, nullptr);
  EXPECT_EQ(StringOf(scope, kManufacturer), L"Rigolo Inc");
  EXPECT_EQ(StringOf(scope, kFirmware), L"00.04.05");
  EXPECT_EQ(LongOf(scope, kModelNumber), 1054);
  ASSERT_NE(cacheOnly, nullptr);
  EXPECT_EQ(LongOf(cacheOnly, kKind), 3);
  EXPECT_EQ(StringOf(cacheOnly, kParent), L"GPIB0");
  EXPECT_EQ(LongOf(cacheOnly, kPrimary), 22);
  EXPECT_EQ(LongOf(cacheOnly, kSecondary), -1);
  EXPECT_TRUE(sink.Clear());

  // One item by its alias: VISA's properties and the cache's identification.
  IvqSysPropertyBag4* dmm = ItemBag(L"dmm");
  EXPECT_EQ(StringOf(dmm, kResourceName), L"GPIB0::5::INSTR");
  EXPECT_EQ(StringOf(dmm, kManufacturer), L"Keysite");
  EXPECT_EQ(StringOf(dmm, kSerial), L"MY4711");
  EXPECT_EQ(LongOf(dmm, kModelNumber), 34401);
  EXPECT_EQ(dmm->Release(), 0u);

  // A serial change the expert refuses before VISA is asked, with its message.
  IvqSysPropertyBag4* request = EmptyBag();
  request->SetULong(kKind, 5);
  request->SetULong(kBaud, 9600);
  request->SetULong(kDataBits, 8);
  request->SetULong(kParity, 0);
  request->SetULong(kStopBits, 12);
  request->SetULong(kFlow, 0);
  IvqSysEnumPropertyTag* tags = nullptr;
  CzuBStr message;
  EXPECT_EQ(expert->ValidateItemChange(L"ASRL4::INSTR", request, &tags, &message),
            VQ_E_INVALID_VALUE);
  EXPECT_EQ(tags, nullptr);
  EXPECT_EQ(std::wstring(message.get()), L"Invalid value for stop bits.");
  EXPECT_EQ(request->Release(), 0u);

  // Export and import: the serial tags travel; an item of our own that is a LAN instrument,
  // taken straight from its bag (kind stored unsigned), needs a change on import.
  ASSERT_EQ(importExport->GetExportTags(nullptr, &tags), S_OK);
  EXPECT_EQ(DrainTags(tags), (std::vector<PropertyTag>{kBaud, kDataBits, kParity, kStopBits, kFlow}));
  IvqSysPropertyBag4* lan = ItemBag(L"TCPIP0::192.168.10.20::inst0::INSTR");
  EXPECT_EQ(LongOf(lan, kIsDevice), 1);
  lan->SetString(kExpertName, L"ZU-VISA");
  int32_t result = 7, needsChange = 7;
  EXPECT_EQ(importExport->PrepareImport(lan, &result, 0, &needsChange), S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(needsChange, 1);
  lan->SetString(kExpertName, L"other-expert");
  EXPECT_EQ(importExport->PrepareImport(lan, &result, 0, &needsChange), S_OK);
  EXPECT_EQ(needsChange, 0);
  EXPECT_EQ(lan->Release(), 0u);
}

TEST_F(ExpertSession, EditingSession) {
  ASSERT_EQ(expert->Initialize(), S_OK);

  // An alias for the serial port, then the port by its alias.
  int32_t takenOver = 7;
  CzuBStr other;
  ASSERT_EQ(expert->SetAlias(L"ASRL4::INSTR", L"psu", 0, &takenOver, &other), S_OK);
  EXPECT_EQ(takenOver, 0);
  IvqSysPropertyBag4* psu = ItemBag(L"psu");
  EXPECT_EQ(StringOf(psu, kResourceName), L"ASRL4::INSTR");
  EXPECT_EQ(StringOf(psu, kAlias), L"psu");
  EXPECT_EQ(psu->Release(), 0u);
  EXPECT_EQ(expert->SetAlias(L"ASRL4::INSTR", L"bench psu", 0, &takenOver, &other),
            VQ_E_INVALID_ALIAS);

  // A rate the port refuses: VISA's answer and message.
  IvqSysPropertyBag4* request = EmptyBag();
  request->SetULong(kKind, 5);
  request->SetULong(kBaud, 115200);
  request->SetULong(kDataBits, 8);
  request->SetULong(kParity, 0);
  request->SetULong(kStopBits, 10);
  request->SetULong(kFlow, 0);
  IvqSysEnumPropertyTag* tags = nullptr;
  CzuBStr message;
  EXPECT_EQ(expert->ValidateItemChange(L"ASRL4::INSTR", request, &tags, &message),
            VQ_E_INVALID_VALUE);
  EXPECT_EQ(std::wstring(message.get()), L"The resource does not support this baud rate.");
  request->SetULong(kBaud, 19200);
  message = CzuBStr();  // the out-parameter's old text is the caller's to free
  ASSERT_EQ(expert->ValidateItemChange(L"ASRL4::INSTR", request, &tags, &message), S_OK);
  EXPECT_EQ(DrainTags(tags).size(), 5u);
  EXPECT_EQ(request->Release(), 0u);

  // A LAN socket created, listed, refused a second time, and removed.
  IvqSysPropertyBag4* create = EmptyBag();
  create->SetULong(kKind, 6);
  create->SetBool(kIsDevice, 1);
  create->SetString(0x1025000, L"127.0.0.1");
  create->SetULong(0x4009000, 5025);
  int32_t third = 7;
  ASSERT_EQ(createDelete->ValidateNewItemRequest(create, &tags, &third), S_OK);
  EXPECT_FALSE(DrainTags(tags).empty());
  int32_t status = 7;
  IvqSysPropertyBag4* created = nullptr;
  ASSERT_EQ(createDelete->CreateNewItem(create, &status, &created), S_OK);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(StringOf(created, kResourceName), L"TCPIP0::127.0.0.1::5025::SOCKET");
  EXPECT_EQ(created->Release(), 0u);
  std::vector<std::wstring> names = ItemNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), L"TCPIP0::127.0.0.1::5025::SOCKET"), 1);
  EXPECT_EQ(createDelete->ValidateNewItemRequest(create, &tags, &third), VQ_E_ALREADY_IN_USE);
  EXPECT_EQ(create->Release(), 0u);
  int32_t out1 = 7, out2 = 7;
  EXPECT_EQ(createDelete->RemoveItem(L"TCPIP0::127.0.0.1::5025::SOCKET", -1, &out1, &out2), S_OK);
  ASSERT_EQ(createDelete->RemoveItem(L"TCPIP0::127.0.0.1::5025::SOCKET", 0, &out1, &out2), S_OK);
  EXPECT_EQ(out1 + out2, 0);
  names = ItemNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), L"TCPIP0::127.0.0.1::5025::SOCKET"), 0);
}

TEST_F(ExpertSession, DriverChangeReachesTheSinkAsChangedOnTheCallingThread) {
  ASSERT_EQ(expert->Initialize(), S_OK);
  // A configured LAN socket whose port the host changes.
  IvqSysPropertyBag4* create = EmptyBag();
  create->SetULong(kKind, 6);
  create->SetBool(kIsDevice, 1);
  create->SetString(0x1025000, L"127.0.0.1");
  create->SetULong(0x4009000, 5025);
  IvqSysPropertyBag4* created = nullptr;
  ASSERT_EQ(createDelete->CreateNewItem(create, nullptr, &created), S_OK);
  EXPECT_EQ(created->Release(), 0u);

  RecordingChangeSink sink;
  ASSERT_EQ(plugPlay->SetChangeSink(&sink), S_OK);
  create->SetULong(0x4009000, 5026);
  int32_t result = 7;
  ASSERT_EQ(expert->ApplyItemChange(L"TCPIP0::127.0.0.1::5025::SOCKET", create, &result), S_OK);
  EXPECT_EQ(result, 0);
  const std::vector<Notice> notices = sink.Notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, kItemsChanged);
  // The item under the name it has now.
  EXPECT_EQ(notices[0].names, std::vector<std::wstring>{L"TCPIP0::127.0.0.1::5026::SOCKET"});
  EXPECT_EQ(notices[0].thread, std::this_thread::get_id());
  EXPECT_EQ(create->Release(), 0u);
  ASSERT_EQ(plugPlay->SetChangeSink(nullptr), S_OK);
  EXPECT_EQ(sink.References(), 1);
}

TEST_F(ExpertSession, CacheRewriteReachesTheSinkAsRemovedAddedChanged) {
  RecordingChangeSink sink;
  ASSERT_EQ(expert->Initialize(), S_OK);
  ASSERT_EQ(plugPlay->SetChangeSink(&sink), S_OK);

  // One write: GPIB0::22 gone, GPIB0::7 new, GPIB0::5 identified anew.
  CacheContent cache = zu::testing::SessionCache();
  cache.interfaces["GPIB0"] = {"GPIB0::5::INSTR", "GPIB0::7::INSTR"};
  cache.identifications["GPIB0::5::INSTR"] = {"Keysite", "34401A", "MY4711", "2.2"};
  zu::testing::WriteCacheFile(session.cachePath, cache);
  sink.WaitForNotices(3);
  std::vector<Notice> notices = session.SettledNotices(sink, cache);
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[0].kind, kItemsRemoved);
  EXPECT_EQ(notices[0].names, std::vector<std::wstring>{L"GPIB0::22::INSTR"});
  EXPECT_EQ(notices[1].kind, kItemsAdded);
  EXPECT_EQ(notices[1].names, std::vector<std::wstring>{L"GPIB0::7::INSTR"});
  EXPECT_EQ(notices[2].kind, kItemsChanged);
  EXPECT_EQ(notices[2].names, std::vector<std::wstring>{L"GPIB0::5::INSTR"});
  for (const Notice& notice : notices) EXPECT_NE(notice.thread, std::this_thread::get_id());

  // Only removals: one notice. The same content again: none.
  cache.interfaces["GPIB0"] = {"GPIB0::5::INSTR"};
  zu::testing::WriteCacheFile(session.cachePath, cache);
  sink.WaitForName(kItemsRemoved, L"GPIB0::7::INSTR");
  zu::testing::WriteCacheFile(session.cachePath, cache);
  notices = session.SettledNotices(sink, cache);
  ASSERT_EQ(notices.size(), 4u);
  EXPECT_EQ(notices[3].kind, kItemsRemoved);
  EXPECT_EQ(notices[3].names, std::vector<std::wstring>{L"GPIB0::7::INSTR"});

  // Replacing the sink releases the old one exactly once; the new one hears what follows.
  RecordingChangeSink next;
  const size_t heardBefore = sink.Notices().size();
  ASSERT_EQ(plugPlay->SetChangeSink(&next), S_OK);
  EXPECT_EQ(sink.References(), 1);
  cache.interfaces["GPIB0"] = {"GPIB0::5::INSTR", "GPIB0::8::INSTR"};
  zu::testing::WriteCacheFile(session.cachePath, cache);
  const std::vector<Notice> heard = session.SettledNotices(next, cache);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].names, std::vector<std::wstring>{L"GPIB0::8::INSTR"});
  EXPECT_EQ(sink.Notices().size(), heardBefore);
  ASSERT_EQ(plugPlay->SetChangeSink(nullptr), S_OK);
  EXPECT_EQ(next.References(), 1);
}

// A read of the cache file that fails (memory ran out while reading a large file) is said on
// standard error and tells the sink nothing; the next change of the file reaches it in full.
TEST_F(ExpertSession, ACacheReadThatFailsIsReportedAndTheNextChangeStillReachesTheSink) {
  using Faults = zu::testing::CacheThreadFaults;
  zu::testing::StandardErrorCapture errors;
  Faults faults(session.cachePath);  // before the cache, which is deleted before it
  RecordingChangeSink sink;
  // On every path, a failed assertion's too: the sink withdrawn and the cache deleted before
  // the sink and the faults go.
  struct Ending {
    IvqSysExpert2* expert;
    IvqSysExpertPlugPlay* plugPlay;
    ~Ending() {
      plugPlay->SetChangeSink(nullptr);
      expert->Uninitialize();
    }
  } ending{expert, plugPlay};
  ASSERT_EQ(expert->Initialize(), S_OK);
  ASSERT_EQ(plugPlay->SetChangeSink(&sink), S_OK);
  CacheContent cache = zu::testing::SessionCache();
  // Renamed into place, so that nothing but the cache thread reads the file meanwhile.
  const auto putInPlace = [&] {
    const std::string next = session.dir.File("next.xml");
    zu::testing::WriteCacheFile(next, cache);
    ASSERT_EQ(std::rename(next.c_str(), session.cachePath.c_str()), 0);
  };

  faults.Arm(Faults::Call::kRead, ENOMEM, Faults::kUntilDisarmed);
  cache.interfaces["GPIB0"] = {"GPIB0::5::INSTR", "GPIB0::7::INSTR"};
  putInPlace();
  ASSERT_TRUE(faults.WaitForFailures(1));
  ASSERT_TRUE(session.probe.WaitUntilIdle());
  faults.Disarm();
  EXPECT_TRUE(sink.Notices().empty());
  EXPECT_NE(errors.Text().find("an update from " + session.cachePath + " failed: std::bad_alloc"),
            std::string::npos)
      << errors.Text();

  cache.interfaces["GPIB0"] = {"GPIB0::5::INSTR", "GPIB0::8::INSTR"};
  putInPlace();
  const std::vector<Notice> notices = session.SettledNotices(sink, cache);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].kind, kItemsRemoved);
  EXPECT_EQ(notices[0].names, std::vector<std::wstring>{L"GPIB0::22::INSTR"});
  EXPECT_EQ(notices[1].kind, kItemsAdded);
  EXPECT_EQ(notices[1].names, std::vector<std::wstring>{L"GPIB0::8::INSTR"});
}

#ifdef ZU_RSRCID_PROGRAM
// Runs the maintainer's program on the session's cache file; true when it succeeded.
bool RunMaintainer(const std::string& cachePath, std::vector<std::string> args) {
  args.insert(args.begin(), {"--file", cachePath});
  const zu::testing::RunResult ran = zu::testing::Run(ZU_RSRCID_PROGRAM, args);
  // Edits in quick succession could share one tick of the file system's clock.
  zu::testing::GiveNewModificationTime(cachePath);
  if (ran.status != 0) std::fprintf(stderr, "%s%s", ran.out.c_str(), ran.err.c_str());
  return ran.status == 0;
}

TEST_F(ExpertSession, MaintainerEditsReachTheSinkRemovedBeforeAddedAndOnlyWhenNonEmpty) {
  RecordingChangeSink sink;
  ASSERT_EQ(expert->Initialize(), S_OK);
  ASSERT_EQ(plugPlay->SetChangeSink(&sink), S_OK);

  // One edit that drops GPIB0::22 and lists GPIB0::7: removed first, then added.
  ASSERT_TRUE(RunMaintainer(session.cachePath,
                            {"set-interface", "GPIB0", "GPIB0::5::INSTR", "GPIB0::7::INSTR"}));
  sink.WaitForNotices(2);
  // An identification that changes.
  ASSERT_TRUE(RunMaintainer(session.cachePath,
                            {"identify", "GPIB0::5::INSTR", "--manufacturer", "Keysite",
                             "--model", "34401A", "--serial", "MY4711", "--firmware", "2.2"}));
  sink.WaitForNotices(3);
  // A marker last: the cache thread takes the file's versions in order, so once the marker
  // is heard of, every notice of the edits before it has arrived.
  ASSERT_TRUE(RunMaintainer(session.cachePath, {"add", "MARK0", "MARK0::1::INSTR"}));
  sink.WaitForName(kItemsAdded, L"MARK0::1::INSTR");

  const std::vector<Notice> notices = sink.Notices();
  ASSERT_EQ(notices.size(), 4u);
  EXPECT_EQ(notices[0].kind, kItemsRemoved);
  EXPECT_EQ(notices[0].names, std::vector<std::wstring>{L"GPIB0::22::INSTR"});
  EXPECT_EQ(notices[1].kind, kItemsAdded);
  EXPECT_EQ(notices[1].names, std::vector<std::wstring>{L"GPIB0::7::INSTR"});
  EXPECT_EQ(notices[2].kind, kItemsChanged);
  EXPECT_EQ(notices[2].names, std::vector<std::wstring>{L"GPIB0::5::INSTR"});
  // And the items follow the file.
  IvqSysPropertyBag4* dmm = ItemBag(L"GPIB0::5::INSTR");
  EXPECT_EQ(StringOf(dmm, kFirmware), L"2.2");
  EXPECT_EQ(dmm->Release(), 0u);
  const std::vector<std::wstring> names = ItemNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), L"GPIB0::7::INSTR"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), L"GPIB0::22::INSTR"), 0);
  ASSERT_EQ(plugPlay->SetChangeSink(nullptr), S_OK);
}
#endif

TEST_F(ExpertSession, ReleaseWhileANoticeIsDeliveredWaitsForIt) {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false, mayReturn = false;
  std::vector<std::string> events;
  RecordingChangeSink sink;
  sink.OnNotice([&](IvqSysExpert2*, const Notice&) {
    std::unique_lock<std::mutex> hold(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(hold, [&] { return mayReturn; });
    events.push_back("notice returns");
  });
  ASSERT_EQ(expert->Initialize(), S_OK);
  ASSERT_EQ(plugPlay->SetChangeSink(&sink), S_OK);
  EXPECT_EQ(importExport->Release(), 3u);
  EXPECT_EQ(plugPlay->Release(), 2u);
  EXPECT_EQ(createDelete->Release(), 1u);

  CacheContent cache = zu::testing::SessionCache();
  cache.interfaces["GPIB0"] = {"GPIB0::5::INSTR"};
  zu::testing::WriteCacheFile(session.cachePath, cache);
  {
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait(hold, [&] { return entered; });
  }
  std::thread releaser([&] {
    const uint32_t count = expert->Release();
    std::lock_guard<std::mutex> hold(mutex);
    events.push_back("release returns " + std::to_string(count));
  });
  // The release has begun to stop the cache and is waiting for the notice.
  session.probe.WaitForStopRequest();
  {
    std::lock_guard<std::mutex> hold(mutex);
    EXPECT_TRUE(events.empty());
    mayReturn = true;
    changed.notify_all();
  }
  releaser.join();
  expert = nullptr;
  EXPECT_EQ(events, (std::vector<std::string>{"notice returns", "release returns 0"}));
  EXPECT_EQ(sink.References(), 1);
}

TEST_F(ExpertSession, InitializeTwiceLeavesOneDriverAndOneCache) {
  ASSERT_EQ(expert->Initialize(), S_OK);
  ASSERT_EQ(expert->Initialize(), S_OK);
  // One cache: a change is told once.
  RecordingChangeSink sink;
  ASSERT_EQ(plugPlay->SetChangeSink(&sink), S_OK);
  CacheContent cache = zu::testing::SessionCache();
  cache.interfaces["GPIB1"] = {"GPIB1::3::INSTR"};
  zu::testing::WriteCacheFile(session.cachePath, cache);
  sink.WaitForNotices(1);
  const std::vector<Notice> notices = session.SettledNotices(sink, cache);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].names, std::vector<std::wstring>{L"GPIB1::3::INSTR"});
  const std::vector<std::wstring> names = ItemNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), L"GPIB1::3::INSTR"), 1);
  ASSERT_EQ(plugPlay->SetChangeSink(nullptr), S_OK);
}

TEST_F(ExpertSession, InitializeWhoseCacheCannotBeCreatedLeavesNoDriver) {
  const std::string nowhere = session.dir.File("missing/rsrcid.xml");
  ::setenv("SIMVISA_RSRCID_PATH", nowhere.c_str(), 1);
  EXPECT_EQ(expert->Initialize(), E_FAIL);
  IvqSysEnumStringList* names = nullptr;
  EXPECT_EQ(expert->EnumerateItemNames(&names), ZUVISA_E_NOT_INITIALIZED);
  EXPECT_EQ(names, nullptr);
  // Once the path is good again the expert starts normally.
  ::setenv("SIMVISA_RSRCID_PATH", session.cachePath.c_str(), 1);
  ASSERT_EQ(expert->Initialize(), S_OK);
  EXPECT_FALSE(ItemNames().empty());
}

TEST_F(ExpertSession, UninitializeWithoutInitializeAndAfterIt) {
  EXPECT_EQ(expert->Uninitialize(), S_OK);
  ASSERT_EQ(expert->Initialize(), S_OK);
  EXPECT_EQ(expert->Uninitialize(), S_OK);
  EXPECT_EQ(expert->Uninitialize(), S_OK);
  CollectingItemSink sink;
  EXPECT_EQ(expert->EnumerateItems(&sink), ZUVISA_E_NOT_INITIALIZED);
}

}  // namespace
