// The binary interface as a host sees it: the plug-in loaded with dlopen, and every call made
// through a bare table slot whose number is the published one. The calls below use no
// declaration of the interfaces, so an operation out of its place fails here.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

// Only to create a bag and enumerators, which the expert does not hand out yet.
#include "expert/objmodel/CvqDynamicPropertyBag.h"
#include "expert/objmodel/Enumerators.h"

namespace {

constexpr int32_t kNotImpl = static_cast<int32_t>(0x80004001u);
constexpr int32_t kPointer = static_cast<int32_t>(0x80004003u);
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kNotFound = static_cast<int32_t>(0x80040371u);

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

class PluginAbi : public ::testing::Test {
 protected:
  void SetUp() override {
    library = ::dlopen(ZUVISA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    create = reinterpret_cast<int32_t (*)(void**)>(::dlsym(library, "createSysApiExpert"));
    ASSERT_NE(create, nullptr);
  }
  void TearDown() override {
    if (library != nullptr) ::dlclose(library);
  }
  void* library = nullptr;
  int32_t (*create)(void**) = nullptr;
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

TEST(PluginAbiObjects, PropertyBagSlots) {
  void* bag = static_cast<IvqSysPropertyBag4*>(zu::objmodel::CreatePropertyBag());
  void* same = nullptr;
  ASSERT_EQ(QueryInterface(bag, kBag4, &same), 0);
  EXPECT_EQ(same, bag);
  Release(same);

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

TEST(PluginAbiObjects, ItemNameEnumeratorSlots) {
  void* names = zu::objmodel::CreateItemNameEnumerator({L"a", L"b", L"c"});
  wchar_t* out[3] = {};
  uint32_t fetched = 0;
  ASSERT_EQ(Call(names, 3, 2u, out, &fetched), 0);  // Next
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(TakeString(out[0]), L"a");
  EXPECT_EQ(TakeString(out[1]), L"b");
  EXPECT_EQ(Call(names, 5), 0);     // Reset
  EXPECT_EQ(Call(names, 4, 4u), 1);  // Skip past the end
  EXPECT_EQ(Call(names, 5), 0);
  EXPECT_EQ(Call(names, 4, 2u), 0);
  void* clone = nullptr;
  ASSERT_EQ(Call(names, 6, &clone), 0);  // Clone
  EXPECT_EQ(Release(names), 0u);
  ASSERT_EQ(Call(clone, 3, 1u, out, static_cast<uint32_t*>(nullptr)), 0);
  EXPECT_EQ(TakeString(out[0]), L"c");
  EXPECT_EQ(Release(clone), 0u);
}

}  // namespace
