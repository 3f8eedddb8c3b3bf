// Many host threads on one expert while its files change underneath: every read operation
// at once, aliases changed through the expert and in the configuration file by hand, the
// cache file rewritten by its maintainer, notices delivered meanwhile. Nothing may crash, block for good or leak; the
// sanitizer builds watch for races and leaks.
#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "expert/testing/HostObjects.h"
#include "expert/testing/HostSession.h"
#include "zuvisa/zuvisa.h"

namespace {

using zu::testing::CacheContent;
using zu::testing::CollectingItemSink;
using zu::testing::DrainNames;
using zu::testing::DrainTags;
using zu::testing::RecordingChangeSink;

constexpr int kReaders = 4;
constexpr int kRounds = 25;

template <class I>
I* Query(IUnknown* object, const IID& iid) {
  void* out = nullptr;
  EXPECT_EQ(object->QueryInterface(iid, &out), S_OK);
  return static_cast<I*>(out);
}

// A new configuration file put in place by rename, as a text editor or the VISA tools do.
void WriteConfig(const zu::testing::HostSession& session, int version) {
  const std::string text = std::string("[ALIASES]\nNumAliases = 2\n") +
                           "Alias0 = \"'dmm','GPIB0::5::INSTR'\"\n" +
                           "Alias1 = \"'psu" + std::to_string(version % 3) +
                           "','ASRL4::INSTR'\"\n";
  const std::string next = session.dir.Write("visaconf.ini.new", text);
  ASSERT_EQ(::rename(next.c_str(), session.configPath.c_str()), 0);
}

void ReadEverything(IvqSysExpert2* expert, IvqSysExpertImportExport* importExport,
                    IvqSysPropertyBag4* request, IvqSysPropertyBag4* imported) {
  IvqSysEnumStringList* names = nullptr;
  ASSERT_EQ(expert->EnumerateItemNames(&names), S_OK);
  EXPECT_GE(DrainNames(names).size(), 4u);

  CollectingItemSink items;
  ASSERT_EQ(expert->EnumerateItems(&items), S_OK);
  EXPECT_GE(items.items.size(), 4u);
  EXPECT_TRUE(items.Clear());

  for (const wchar_t* name : {L"dmm", L"GPIB0::5::INSTR", L"ASRL4::INSTR", L"GPIB0::22::INSTR",
                              L"USB0::0x1AB1::0x0588::DS1ZA1234::0::INSTR", L"GPIB7::1::INSTR"}) {
    IvqSysPropertyBag4* item = nullptr;
    const HRESULT result = expert->GetItem(name, &item);
    EXPECT_TRUE(result == S_OK || result == VQ_E_RESOURCE_NOT_ACCESSIBLE) << result;
    if (item != nullptr) {
      EXPECT_EQ(item->Release(), 0u);
    }
  }

  IvqSysEnumPropertyTag* tags = nullptr;
  ASSERT_EQ(importExport->GetExportTags(nullptr, &tags), S_OK);
  EXPECT_EQ(DrainTags(tags).size(), 5u);

  CzuBStr message;
  EXPECT_EQ(expert->ValidateItemChange(L"ASRL4::INSTR", request, &tags, &message),
            VQ_E_INVALID_VALUE);
  EXPECT_EQ(tags, nullptr);

  int32_t result = 7, needsChange = 7;
  EXPECT_EQ(importExport->PrepareImport(imported, &result, 0, &needsChange), S_OK);
  EXPECT_EQ(needsChange, 1);
}

TEST(ExpertSessionConcurrency, ReadersWhileAliasesAndTheCacheChange) {
  zu::testing::HostSession session;
  IvqSysExpert2* expert = nullptr;
  ASSERT_EQ(createSysApiExpert(&expert), S_OK);
  ASSERT_EQ(expert->Initialize(), S_OK);
  auto* plugPlay = Query<IvqSysExpertPlugPlay>(expert, IID_IvqSysExpertPlugPlay);
  auto* importExport = Query<IvqSysExpertImportExport>(expert, IID_IvqSysExpertImportExport);
  RecordingChangeSink sink;
  ASSERT_EQ(plugPlay->SetChangeSink(&sink), S_OK);

  // Requests are the host's own bags, one per reader (a bag is not shared between calls).
  std::vector<IvqSysPropertyBag4*> requests, imports;
  for (int i = 0; i < kReaders; ++i) {
    IvqSysPropertyBag4* request = nullptr;
    ASSERT_EQ(expert->GetItem(L"ASRL4::INSTR", &request), S_OK);
    request->Clear();
    request->SetULong(0x1002000, 5);
    request->SetULong(0x4003000, 9);  // data bits the expert refuses
    requests.push_back(request);
    IvqSysPropertyBag4* imported = nullptr;
    ASSERT_EQ(expert->GetItem(L"TCPIP0::192.168.10.20::inst0::INSTR", &imported), S_OK);
    imported->SetString(0x101E000, L"zu-visa");
    imports.push_back(imported);
  }

  std::vector<std::thread> threads;
  for (int i = 0; i < kReaders; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round) {
        ReadEverything(expert, importExport, requests[i], imports[i]);
      }
    });
  }
  threads.emplace_back([&] {
    for (int round = 0; round < kRounds; ++round) WriteConfig(session, round);
  });
  threads.emplace_back([&] {
    for (int round = 0; round < kRounds; ++round) {
      const std::wstring alias = L"bench" + std::to_wstring(round % 4);
      int32_t takenOver = 0;
      CzuBStr other;
      EXPECT_EQ(expert->SetAlias(L"ASRL4::INSTR", alias.c_str(), 1, &takenOver, &other), S_OK);
    }
  });
  threads.emplace_back([&] {
    for (int round = 0; round < kRounds; ++round) {
      CacheContent cache = zu::testing::SessionCache();
      if (round % 2 == 0) cache.interfaces["GPIB0"] = {"GPIB0::5::INSTR"};
      cache.identifications["GPIB0::5::INSTR"].firmwareRev = std::to_string(round);
      zu::testing::WriteCacheFile(session.cachePath, cache);
    }
  });
  for (std::thread& thread : threads) thread.join();
  CacheContent last = zu::testing::SessionCache();
  EXPECT_FALSE(session.SettledNotices(sink, last).empty());

  for (IvqSysPropertyBag4* bag : requests) EXPECT_EQ(bag->Release(), 0u);
  for (IvqSysPropertyBag4* bag : imports) EXPECT_EQ(bag->Release(), 0u);
  EXPECT_EQ(plugPlay->Release(), 2u);
  EXPECT_EQ(importExport->Release(), 1u);
  EXPECT_EQ(expert->Release(), 0u);
  EXPECT_EQ(sink.References(), 1);
}

}  // namespace
