// The plug-in loaded as the host loads it (dlopen of libzuVISAsys.so), used for a short
// session over the stand-in VISA library and unloaded again: the library finds its VISA
// library on its own, hands out objects that live in it, and leaves nothing running that
// would outlive dlclose.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "expert/testing/HostObjects.h"
#include "expert/testing/HostSession.h"
#include "zuvisa/zuvisa.h"

namespace {

using zu::testing::DrainNames;
using zu::testing::Notice;
using zu::testing::RecordingChangeSink;
using zu::testing::StringOf;

TEST(PluginSession, LoadedPluginServesASessionAndUnloads) {
  zu::testing::HostSession session;
  void* library = ::dlopen(ZUVISA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  auto create = reinterpret_cast<CreateSysApiExpertFunction>(
      ::dlsym(library, kCreateSysApiExpertSymbol));
  ASSERT_NE(create, nullptr);

  IvqSysExpert2* expert = nullptr;
  ASSERT_EQ(create(&expert), S_OK);
  ASSERT_EQ(expert->Initialize(), S_OK);

  IvqSysEnumStringList* list = nullptr;
  ASSERT_EQ(expert->EnumerateItemNames(&list), S_OK);
  const std::vector<std::wstring> names = DrainNames(list);
  EXPECT_NE(std::find(names.begin(), names.end(), L"GPIB0::5::INSTR"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), L"GPIB0::22::INSTR"), names.end());

  IvqSysPropertyBag4* dmm = nullptr;
  ASSERT_EQ(expert->GetItem(L"dmm", &dmm), S_OK);
  EXPECT_EQ(StringOf(dmm, 0x1004000), L"Keysite");
  EXPECT_EQ(dmm->Release(), 0u);

  void* plugPlayOut = nullptr;
  ASSERT_EQ(expert->QueryInterface(IID_IvqSysExpertPlugPlay, &plugPlayOut), S_OK);
  auto* plugPlay = static_cast<IvqSysExpertPlugPlay*>(plugPlayOut);
  RecordingChangeSink sink;
  ASSERT_EQ(plugPlay->SetChangeSink(&sink), S_OK);
  zu::testing::CacheContent cache = zu::testing::SessionCache();
  cache.interfaces["GPIB0"] = {"GPIB0::5::INSTR"};
  zu::testing::WriteCacheFile(session.cachePath, cache);
  sink.WaitForName(kItemsRemoved, L"GPIB0::22::INSTR");
  EXPECT_EQ(plugPlay->Release(), 1u);

  // The last release stops the cache thread and lets the sink go.
  EXPECT_EQ(expert->Release(), 0u);
  EXPECT_EQ(sink.References(), 1);
  EXPECT_EQ(::dlclose(library), 0);
}

}  // namespace
