// The binary interface as a host sees it: the plug-in loaded with dlopen, and every call made
// through a bare table slot whose number is the published one, on the expert and on the bags
// and enumerators that the loaded plug-in hands out. The calls below use no declaration of
// the plug-in's interfaces, so an operation out of its place fails here.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

// The files of the stand-in VISA system the plug-in is initialised over, and the host's
// sinks (host objects; only the calls into the plug-in's objects go through bare slots).
#include "expert/testing/HostObjects.h"
#include "expert/testing/HostSession.h"

namespace {

constexpr int32_t kFalse = 1;
constexpr int32_t kNotImpl = static_cast<int32_t>(0x80004001u);
constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002u);
constexpr int32_t kPointer = static_cast<int32_t>(0x80004003u);
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kNotFound = static_cast<int32_t>(0x80040371u);
constexpr int32_t kNotAccessible = static_cast<int32_t>(0x80040375u);
constexpr int32_t kInvalidAlias = static_cast<int32_t>(0x8004037Au);
constexpr int32_t kInvalidValue = static_cast<int32_t>(0x8004037Fu);

struct RawGuid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
};
struct RawStamp {
  uint64_t fraction;
  int64_t seconds;
};

constexpr RawGuid kIUnknown = {0, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr RawGuid kPlugPlay = {0xc20e7758, 0x0346, 0x431a, {0xa4, 0x11, 0xbf, 0x7c, 0x1e, 0x73, 0x6a, 0x60}};
constexpr RawGuid kBag4 = {0x9f3973b1, 0x2dad, 0x4ed7, {0x98, 0xe5, 0xdf, 0x0b, 0xda, 0x39, 0x41, 0x4c}};
constexpr RawGuid kBag2 = {0xe275e061, 0x297b, 0x4463, {0xa5, 0xf1, 0x5d, 0x2d, 0x9d, 0x8f, 0x38, 0x98}};
constexpr RawGuid kExpert2 = {0x9c257614, 0x172d, 0x4d5d, {0x81, 0xbb, 0x3d, 0x4f, 0x72, 0xbd, 0x30, 0xa4}};
constexpr RawGuid kCreateDelete = {0x1ac3d864, 0xb9c4, 0x41eb, {0xac, 0x70, 0x64, 0x9f, 0xd8, 0x25, 0xd1, 0x4d}};
constexpr RawGuid kImportExport = {0xd1740b5f, 0x2210, 0x4f24, {0xb7, 0x0a, 0x74, 0x2b, 0x2f, 0x06, 0x9d, 0x1e}};

// Property tags used below.
constexpr uint32_t kTagResourceName = 0x101D000, kTagAlias = 0x101F000, kTagKind = 0x1002000,
                   kTagIsDevice = 0x1001000, kTagInternalName = 0x101E000,
                   kTagHostName = 0x1025000, kTagDeviceName = 0x4008000,
                   kTagDataBits = 0x4003000;

// Calls slot `slot` of the object's first table with the object as `this`.
template <class R = int32_t, class... Args>
R Call(void* object, int slot, Args... args) {
  using Function = R (*)(void*, Args...);
  void** table = *static_cast<void***>(object);
  return reinterpret_cast<Function>(table[slot])(object, args...);
}

int32_t QueryInterface(void* object, const RawGuid& iid, void** out) {
  return Call(object, 0, &iid, out);
}
uint32_t AddRef(void* object) { return Call<uint32_t>(object, 1); }
uint32_t Release(void* object) { return Call<uint32_t>(object, 2); }

// A returned string as the host frees it: the block starts at the length word.
std::wstring TakeString(wchar_t* text) {
  if (text == nullptr) return L"(null)";
  uint32_t length = 0;
  std::memcpy(&length, reinterpret_cast<char*>(text) - 4, 4);
  std::wstring value(text, length);
  EXPECT_EQ(text[length], L'\0');
  std::free(reinterpret_cast<char*>(text) - 4);
  return value;
}

// Every name of a name enumerator of the plug-in (slot 3, Next, one at a time); the
// enumerator stays the caller's.
std::vector<std::wstring> NamesOf(void* names) {
  std::vector<std::wstring> out;
  wchar_t* name = nullptr;
  uint32_t fetched = 0;
  while (Call(names, 3, 1u, &name, &fetched) == 0 && fetched == 1) out.push_back(TakeString(name));
  return out;
}
// Every tag of a tag enumerator of the plug-in (slot 3, Next).
std::vector<uint32_t> TagsOf(void* tags) {
  std::vector<uint32_t> out;
  uint32_t tag = 0;
  uint32_t fetched = 0;
  while (Call(tags, 3, 1u, &tag, &fetched) == 0 && fetched == 1) out.push_back(tag);
  return out;
}
std::wstring StringOf(void* bag, uint32_t tag) {
  wchar_t* text = nullptr;
  if (Call(bag, 20, tag, &text) != 0) return L"(failed)";
  return TakeString(text);
}

class PluginAbi : public ::testing::Test {
 protected:
  void SetUp() override {
    library = ::dlopen(ZUVISA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    create = reinterpret_cast<int32_t (*)(void**)>(::dlsym(library, "createSysApiExpert"));
    ASSERT_NE(create, nullptr);
  }
  void TearDown() override {
    if (expert != nullptr) {
      EXPECT_EQ(Release(expert), 0u);
    }
    if (library != nullptr) ::dlclose(library);
  }
  // An expert of the loaded plug-in, initialised through slot 7, released by TearDown.
  void Initialise() {
    ASSERT_EQ(create(&expert), 0);
    ASSERT_EQ(Call(expert, 7), 0);  // Initialize
  }
  // A bag of the plug-in, to use as a request: an item's bag, emptied.
  void* RequestBag() {
    void* bag = nullptr;
    EXPECT_EQ(Call(expert, 11, L"GPIB0::5::INSTR", &bag), 0);  // GetItem
    if (bag != nullptr) {
      EXPECT_EQ(Call(bag, 7), 0);  // Clear
    }
    return bag;
  }

  zu::testing::HostSession session;  // the stand-in VISA system the plug-in sees
  void* library = nullptr;
  int32_t (*create)(void**) = nullptr;
  void* expert = nullptr;
};

TEST_F(PluginAbi, ExpertSlots) {
  EXPECT_EQ(create(nullptr), kPointer);
  void* expert = nullptr;
  ASSERT_EQ(create(&expert), 0);

  RawGuid id{};
  ASSERT_EQ(Call(expert, 3, &id), 0);
  const unsigned char expected[16] = {0xad, 0x0b, 0x8c, 0x29, 0x43, 0x43, 0x86, 0x48,
                                      0x9b, 0x3c, 0x1b, 0x58, 0x16, 0xed, 0x9e, 0xde};
  EXPECT_EQ(std::memcmp(&id, expected, 16), 0);

  const struct {
    int slot;
    const wchar_t* value;
  } strings[] = {{4, L"ZU-VISA"}, {5, L"20.0"}, {6, L"zu-visa"}};
  for (const auto& s : strings) {
    wchar_t* text = nullptr;
    ASSERT_EQ(Call(expert, s.slot, &text), 0) << s.slot;
    EXPECT_EQ(TakeString(text), s.value) << s.slot;
  }
  EXPECT_EQ(Call(expert, 12), kNotImpl);
  EXPECT_EQ(Call(expert, 13), kNotImpl);

  void* plugPlay = nullptr;
  ASSERT_EQ(QueryInterface(expert, kPlugPlay, &plugPlay), 0);
  EXPECT_NE(plugPlay, expert);
  void* unknown = nullptr;
  ASSERT_EQ(QueryInterface(plugPlay, kIUnknown, &unknown), 0);
  EXPECT_EQ(unknown, expert);
  EXPECT_EQ(AddRef(expert), 4u);
  EXPECT_EQ(Release(plugPlay), 3u);
  EXPECT_EQ(Release(unknown), 2u);
  EXPECT_EQ(Release(expert), 1u);
  EXPECT_EQ(Release(expert), 0u);
}

TEST_F(PluginAbi, PropertyBagSlots) {
  Initialise();
  void* bag = RequestBag();
  ASSERT_NE(bag, nullptr);
  void* same = nullptr;
  ASSERT_EQ(QueryInterface(bag, kBag4, &same), 0);
  EXPECT_EQ(same, bag);
  Release(same);
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(QueryInterface(bag, kPlugPlay, &none), kNoInterface);
  EXPECT_EQ(none, nullptr);

  const RawGuid someGuid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const RawStamp stamp = {0, 2082844800LL + 1709210096LL};  // 2024-02-29 12:34:56 UTC
  ASSERT_EQ(Call(bag, 8, 1u, int32_t{5}), 0);       // SetBool
  ASSERT_EQ(Call(bag, 9, 2u, int32_t{-5}), 0);      // SetLong
  ASSERT_EQ(Call(bag, 10, 3u, uint32_t{7}), 0);     // SetULong
  ASSERT_EQ(Call(bag, 11, 4u, 1.5), 0);             // SetDouble
  ASSERT_EQ(Call(bag, 12, 5u, someGuid), 0);        // SetGuid (by value)
  ASSERT_EQ(Call(bag, 13, 6u, L"abc"), 0);          // SetString
  ASSERT_EQ(Call(bag, 26, 7u, stamp), 0);           // SetTimestamp (by value)

  int32_t flag = 0, number = 0, type = 0;
  uint32_t unsignedNumber = 0;
  double real = 0;
  RawGuid guid{};
  wchar_t* text = nullptr;
  RawStamp readStamp{};
  int32_t fields[6] = {};
  EXPECT_EQ(Call(bag, 15, 1u, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(Call(bag, 16, 2u, &number), 0);
  EXPECT_EQ(number, -5);
  EXPECT_EQ(Call(bag, 17, 3u, &unsignedNumber), 0);
  EXPECT_EQ(unsignedNumber, 7u);
  EXPECT_EQ(Call(bag, 18, 4u, &real), 0);
  EXPECT_EQ(real, 1.5);
  EXPECT_EQ(Call(bag, 19, 5u, &guid), 0);
  EXPECT_EQ(std::memcmp(&guid, &someGuid, 16), 0);
  EXPECT_EQ(Call(bag, 20, 6u, &text), 0);
  EXPECT_EQ(TakeString(text), L"abc");
  EXPECT_EQ(Call(bag, 25, 7u, &readStamp), 0);
  EXPECT_EQ(readStamp.seconds, stamp.seconds);
  EXPECT_EQ(Call(bag, 21, 7u, fields), 0);  // GetTimestampFields
  EXPECT_EQ(fields[0], 2024);
  EXPECT_EQ(fields[1], 2);
  EXPECT_EQ(fields[2], 29);
  EXPECT_EQ(fields[5], 56);
  EXPECT_EQ(Call(bag, 5, 6u, &type), 0);  // GetType
  EXPECT_EQ(type, 6);
  EXPECT_EQ(Call(bag, 4, 99u), 1);  // HasTag
  EXPECT_EQ(Call(bag, 4, 2u), 0);
  EXPECT_EQ(Call(bag, 14), kNotImpl);  // Reserved3

  void* tags = nullptr;
  ASSERT_EQ(Call(bag, 3, &tags), 0);  // GetTags
  uint32_t out[8] = {};
  uint32_t fetched = 0;
  EXPECT_EQ(Call(tags, 3, 8u, out, &fetched), 1);  // Next: short delivery
  EXPECT_EQ(fetched, 7u);
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[6], 7u);
  EXPECT_EQ(Call(tags, 5), 0);     // Reset
  EXPECT_EQ(Call(tags, 4, 6u), 0);  // Skip
  void* tagsClone = nullptr;
  ASSERT_EQ(Call(tags, 6, &tagsClone), 0);  // Clone
  EXPECT_EQ(Release(tags), 0u);
  EXPECT_EQ(Call(tagsClone, 3, 1u, out, static_cast<uint32_t*>(nullptr)), 0);
  EXPECT_EQ(out[0], 7u);
  EXPECT_EQ(Release(tagsClone), 0u);

  EXPECT_EQ(Call(bag, 23), 0);  // ClearAllModified
  EXPECT_EQ(Call(bag, 23), 1);
  void* marked = reinterpret_cast<void*>(1);
  EXPECT_EQ(Call(bag, 24, &marked), 1);  // GetModifiedTags: none
  EXPECT_EQ(marked, nullptr);
  EXPECT_EQ(Call(bag, 30, 2u), 0);  // MarkModified
  EXPECT_EQ(Call(bag, 30, 99u), kNotFound);
  ASSERT_EQ(Call(bag, 24, &marked), 0);
  EXPECT_EQ(Call(marked, 3, 1u, out, static_cast<uint32_t*>(nullptr)), 0);
  EXPECT_EQ(out[0], 2u);
  Release(marked);
  int32_t remain = 9;
  EXPECT_EQ(Call(bag, 29, 2u, &remain), 0);  // ClearModified
  EXPECT_EQ(remain, 0);

  EXPECT_EQ(Call(bag, 27), 0);  // LockBag
  EXPECT_EQ(Call(bag, 28), 0);  // UnlockBag
  EXPECT_EQ(Call(bag, 28), kFail);

  void* clone = nullptr;
  ASSERT_EQ(Call(bag, 22, &clone), 0);  // Clone
  void* clone2 = nullptr;
  ASSERT_EQ(QueryInterface(clone, kBag2, &clone2), 0);
  EXPECT_EQ(Call(clone2, 16, 2u, &number), 0);
  EXPECT_EQ(number, -5);
  Release(clone2);
  EXPECT_EQ(Release(clone), 0u);

  EXPECT_EQ(Call(bag, 6, 2u), 0);  // Remove
  EXPECT_EQ(Call(bag, 16, 2u, &number), kNotFound);
  EXPECT_EQ(Call(bag, 7), 0);      // Clear
  EXPECT_EQ(Call(bag, 4, 1u), 1);
  EXPECT_EQ(Release(bag), 0u);
}

TEST_F(PluginAbi, ItemNameEnumeratorSlots) {
  Initialise();
  void* names = nullptr;
  ASSERT_EQ(Call(expert, 10, &names), 0);  // EnumerateItemNames
  const std::vector<std::wstring> all = NamesOf(names);
  ASSERT_GE(all.size(), 5u);
  EXPECT_NE(std::find(all.begin(), all.end(), L"GPIB0::22::INSTR"), all.end())
      << "the instrument only the cache knows";
  const uint32_t count = static_cast<uint32_t>(all.size());

  EXPECT_EQ(Call(names, 5), 0);  // Reset
  std::vector<wchar_t*> out(count + 1, nullptr);
  uint32_t fetched = 0;
  EXPECT_EQ(Call(names, 3, count + 1, out.data(), &fetched), kFalse);  // Next: short delivery
  EXPECT_EQ(fetched, count);
  for (uint32_t i = 0; i < fetched; ++i) EXPECT_EQ(TakeString(out[i]), all[i]);
  EXPECT_EQ(Call(names, 5), 0);
  EXPECT_EQ(Call(names, 4, count + 1), kFalse);  // Skip past the end
  EXPECT_EQ(Call(names, 5), 0);
  EXPECT_EQ(Call(names, 4, count - 1), 0);
  void* clone = nullptr;
  ASSERT_EQ(Call(names, 6, &clone), 0);  // Clone, at the same place
  EXPECT_EQ(Release(names), 0u);
  ASSERT_EQ(Call(clone, 3, 1u, out.data(), static_cast<uint32_t*>(nullptr)), 0);
  EXPECT_EQ(TakeString(out[0]), all.back());
  EXPECT_EQ(Release(clone), 0u);
}

TEST_F(PluginAbi, ItemSlotsOfAnInitialisedExpert) {
  Initialise();
  // 9 EnumerateItems: every item reaches the host's sink, the cache's GPIB instrument too.
  zu::testing::CollectingItemSink items;
  ASSERT_EQ(Call(expert, 9, static_cast<ItemSink*>(&items)), 0);
  std::vector<std::wstring> listed;
  for (void* item : items.items) listed.push_back(StringOf(item, kTagResourceName));
  EXPECT_NE(std::find(listed.begin(), listed.end(), L"GPIB0::22::INSTR"), listed.end());
  EXPECT_TRUE(items.Clear()) << "the expert kept an item";
  EXPECT_EQ(items.References(), 1);

  // 11 GetItem: an alias finds its instrument, with the cache's identification.
  void* item = nullptr;
  ASSERT_EQ(Call(expert, 11, L"dmm", &item), 0);
  EXPECT_EQ(StringOf(item, kTagResourceName), L"GPIB0::5::INSTR");
  EXPECT_EQ(StringOf(item, 0x1006000u), L"34401A");  // model
  EXPECT_EQ(Release(item), 0u);
  EXPECT_EQ(Call(expert, 11, L"GPIB0::5::INSTR", static_cast<void**>(nullptr)), kPointer);
  item = reinterpret_cast<void*>(1);
  EXPECT_EQ(Call(expert, 11, L"GPIB7::1::INSTR", &item), kNotAccessible) << "no such instrument";
  EXPECT_EQ(item, nullptr);

  // 14 SetAlias: an invalid alias is refused; a valid one is taken.
  int32_t takenOver = 7;
  wchar_t* other = nullptr;
  EXPECT_EQ(Call(expert, 14, L"ASRL4::INSTR", L"not valid", 0u, &takenOver, &other),
            kInvalidAlias);
  EXPECT_EQ(Call(expert, 14, L"ASRL4::INSTR", L"psu", 0u, &takenOver, &other), 0);
  EXPECT_EQ(takenOver, 0);
  if (other != nullptr) TakeString(other);
  ASSERT_EQ(Call(expert, 11, L"psu", &item), 0);
  EXPECT_EQ(StringOf(item, kTagResourceName), L"ASRL4::INSTR");
  EXPECT_EQ(Release(item), 0u);

  // 15 ValidateItemChange: a serial change the expert refuses, with its text; a TCPIP change
  // of an item of neither class hands out the tags it touched.
  void* request = RequestBag();
  ASSERT_EQ(Call(request, 10, kTagKind, 5u), 0);
  ASSERT_EQ(Call(request, 10, kTagDataBits, 9u), 0);
  void* tags = reinterpret_cast<void*>(1);
  wchar_t* text = nullptr;
  EXPECT_EQ(Call(expert, 15, L"ASRL4::INSTR", request, &tags, &text), kInvalidValue);
  EXPECT_EQ(tags, nullptr);
  EXPECT_EQ(TakeString(text), L"Invalid value for data bits.");
  ASSERT_EQ(Call(request, 7), 0);
  ASSERT_EQ(Call(request, 10, kTagKind, 6u), 0);
  ASSERT_EQ(Call(request, 13, kTagHostName, L"new.lab"), 0);
  EXPECT_EQ(Call(expert, 15, L"TCPIP0::old::INTFC", request, &tags, static_cast<wchar_t**>(nullptr)),
            kFalse);
  ASSERT_NE(tags, nullptr);
  EXPECT_EQ(TagsOf(tags), (std::vector<uint32_t>{kTagHostName}));
  EXPECT_EQ(Release(tags), 0u);

  // 16 ApplyItemChange: its result out-pointer is required.
  EXPECT_EQ(Call(expert, 16, L"ASRL4::INSTR", request, static_cast<int32_t*>(nullptr)), kPointer);
  EXPECT_EQ(Release(request), 0u);

  // 8 Uninitialize: the item operations have no driver afterwards.
  EXPECT_EQ(Call(expert, 8), 0);
  item = reinterpret_cast<void*>(1);
  EXPECT_LT(Call(expert, 11, L"dmm", &item), 0);
  EXPECT_EQ(item, nullptr);
}

TEST_F(PluginAbi, SecondaryInterfaceSlots) {
  Initialise();
  void* expert2 = nullptr;
  ASSERT_EQ(QueryInterface(expert, kExpert2, &expert2), 0);
  EXPECT_EQ(expert2, expert) << "the primary interface";
  Release(expert2);

  // IvqSysExpertCreateDelete: 3 ValidateNewItemRequest, 4 CreateNewItem, 5 RemoveItem.
  void* createDelete = nullptr;
  ASSERT_EQ(QueryInterface(expert, kCreateDelete, &createDelete), 0);
  void* request = RequestBag();
  ASSERT_EQ(Call(request, 8, kTagIsDevice, int32_t{1}), 0);
  ASSERT_EQ(Call(request, 10, kTagKind, 6u), 0);
  ASSERT_EQ(Call(request, 13, kTagHostName, L"10.0.0.9"), 0);
  ASSERT_EQ(Call(request, 13, kTagDeviceName, L"inst0"), 0);
  void* tags = nullptr;
  int32_t third = 7;
  ASSERT_EQ(Call(createDelete, 3, request, &tags, &third), 0);
  ASSERT_NE(tags, nullptr);
  const std::vector<uint32_t> used = TagsOf(tags);
  EXPECT_NE(std::find(used.begin(), used.end(), kTagHostName), used.end());
  EXPECT_EQ(Release(tags), 0u);
  int32_t status = 7;
  void* created = nullptr;
  ASSERT_EQ(Call(createDelete, 4, request, &status, &created), 0);
  EXPECT_EQ(status, 0);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(StringOf(created, kTagResourceName), L"TCPIP0::10.0.0.9::inst0::INSTR");
  EXPECT_EQ(Release(created), 0u);

  // IvqSysExpertPlugPlay: 3 SetChangeSink. A change applied through slot 16 reaches the
  // host's sink as a notice of kind 3 naming the item as it is now, with the expert.
  void* plugPlay = nullptr;
  ASSERT_EQ(QueryInterface(expert, kPlugPlay, &plugPlay), 0);
  zu::testing::RecordingChangeSink changes;
  void* noticeExpert = nullptr;
  changes.OnNotice([&](IvqSysExpert2* given, const zu::testing::Notice&) { noticeExpert = given; });
  ASSERT_EQ(Call(plugPlay, 3, static_cast<ItemChangeSink*>(&changes)), 0);
  EXPECT_EQ(changes.References(), 2);
  ASSERT_EQ(Call(request, 13, kTagDeviceName, L"inst1"), 0);
  int32_t result = 7;
  EXPECT_EQ(Call(expert, 16, L"TCPIP0::10.0.0.9::inst0::INSTR", request, &result), 0);
  EXPECT_EQ(result, 0);
  const std::vector<zu::testing::Notice> notices = changes.Notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, 3);
  EXPECT_EQ(notices[0].names, (std::vector<std::wstring>{L"TCPIP0::10.0.0.9::inst1::INSTR"}));
  EXPECT_EQ(noticeExpert, expert);
  EXPECT_EQ(Call(plugPlay, 3, static_cast<ItemChangeSink*>(nullptr)), 0);
  EXPECT_EQ(changes.References(), 1);
  EXPECT_EQ(Release(plugPlay), 2u);  // the expert's and createDelete's are left

  int32_t out1 = 7, out2 = 7;
  EXPECT_EQ(Call(createDelete, 5, L"TCPIP0::10.0.0.9::inst1::INSTR", int32_t{-1}, &out1, &out2), 0);
  EXPECT_EQ(out1, 0);
  EXPECT_EQ(out2, 0);
  EXPECT_EQ(Call(createDelete, 5, L"TCPIP0::10.0.0.9::inst1::INSTR", int32_t{0}, &out1, &out2), 0);
  void* gone = reinterpret_cast<void*>(1);
  EXPECT_LT(Call(expert, 11, L"TCPIP0::10.0.0.9::inst1::INSTR", &gone), 0);
  EXPECT_EQ(gone, nullptr);
  EXPECT_EQ(Release(createDelete), 1u);

  // IvqSysExpertImportExport: 3 GetExportTags, 4 PrepareImport, 5 ImportItem.
  void* importExport = nullptr;
  ASSERT_EQ(QueryInterface(expert, kImportExport, &importExport), 0);
  ASSERT_EQ(Call(importExport, 3, static_cast<void*>(nullptr), &tags), 0);
  EXPECT_EQ(TagsOf(tags),
            (std::vector<uint32_t>{0x4002000, 0x4003000, 0x4004000, 0x4005000, 0x4006000}));
  EXPECT_EQ(Release(tags), 0u);
  ASSERT_EQ(Call(request, 7), 0);
  ASSERT_EQ(Call(request, 13, kTagInternalName, L"ZU-VISA"), 0);
  ASSERT_EQ(Call(request, 8, kTagIsDevice, int32_t{1}), 0);
  ASSERT_EQ(Call(request, 9, kTagKind, int32_t{6}), 0);
  int32_t needsChange = 7;
  result = 7;
  EXPECT_EQ(Call(importExport, 4, request, &result, int32_t{0}, &needsChange), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(needsChange, 1);
  EXPECT_EQ(Call(importExport, 5, L"ASRL4::INSTR", static_cast<void*>(nullptr), &result, &status),
            kPointer);
  EXPECT_EQ(Release(importExport), 1u);
  EXPECT_EQ(Release(request), 0u);
}

}  // namespace
