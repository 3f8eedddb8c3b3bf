#include "rsrcidcache/CVisaRsrcIdCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/testing/TempDir.h"
#include "rsrcidcache/RsrcIdCacheFile.h"
#include "rsrcidcache/testing/CacheThreadProbe.h"
#include "rsrcidcache/testing/UpdateRecorder.h"

namespace {

using zu::testing::CacheThreadProbe;
using zu::testing::RecordedUpdate;
using zu::testing::UpdateRecorder;
using Names = std::vector<std::string>;

const RsrcIdentification kOne{"Acme", "One", "1", "1"};
const RsrcIdentification kTwo{"Acme", "Two", "2", "2"};

// Two versions of the file that the maintaining side switches between.
void WriteVersion(const std::string& path, bool second) {
  RsrcIdCacheFile document(path, true);
  if (second) {
    document.SetInterfaceResources("GPIB0", {"GPIB0::2::INSTR", "GPIB0::3::INSTR"});
    document.SetIdentification("GPIB0::3::INSTR", kTwo);
    document.SetIdentification("TCPIP0::far::INSTR", kTwo);
  } else {
    document.SetInterfaceResources("GPIB0", {"GPIB0::1::INSTR", "GPIB0::2::INSTR"});
    document.SetIdentification("GPIB0::3::INSTR", {});
    document.SetIdentification("TCPIP0::far::INSTR", kOne);
  }
  document.SetIdentification("GPIB0::1::INSTR", kOne);
  document.Save();
}

const Names kFirstNames{"GPIB0::1::INSTR", "GPIB0::2::INSTR"};
const Names kSecondNames{"GPIB0::2::INSTR", "GPIB0::3::INSTR"};
const RecordedUpdate kToSecond{{"GPIB0::3::INSTR"}, {"TCPIP0::far::INSTR"}, {"GPIB0::1::INSTR"}};
const RecordedUpdate kToFirst{{"GPIB0::1::INSTR"}, {"TCPIP0::far::INSTR"}, {"GPIB0::3::INSTR"}};

// Versions may be skipped when writes come faster than the thread reads, but every query sees
// one whole version, and every report is the step from the version last read to the other.
TEST(CVisaRsrcIdCacheConcurrencyTest, QueriesAndReportsSeeWholeVersionsOnly) {
  zu::testing::TempDir dir;
  const std::string path = dir.File("rsrcid.xml");
  WriteVersion(path, false);
  CacheThreadProbe probe(dir.path());
  UpdateRecorder recorder;
  CVisaRsrcIdCache cache(path, recorder.callback);

  std::atomic<bool> writing{true};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&] {
      while (writing) {
        const Names names = cache.GetResourceNames();
        if (names != kFirstNames && names != kSecondNames) ++torn;
        if (cache.GetIdentification("gpib0::1::instr") != kOne) ++torn;
      }
    });
  }
  std::thread writer([&] {
    // The thread may fold any run of versions into one read; it reports the first switch
    // before more come, so that there is at least one report to check.
    WriteVersion(path, true);
    recorder.WaitForUpdates(1);
    for (int round = 2; round <= 300; ++round) WriteVersion(path, round % 2 == 1);
  });
  writer.join();
  probe.WaitUntilIdle();
  writing = false;
  for (std::thread& reader : readers) reader.join();

  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(cache.GetResourceNames(), kFirstNames);  // round 300 wrote the first version
  const std::vector<RecordedUpdate> updates = recorder.Updates();
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates.size() % 2, 0u);
  for (size_t i = 0; i < updates.size(); ++i) {
    EXPECT_EQ(updates[i], i % 2 == 0 ? kToSecond : kToFirst) << "report " << i;
  }
}

// The callback runs with the cache's lock free, and the destructor waits for it to return.
TEST(CVisaRsrcIdCacheConcurrencyTest, DestructionWaitsForACallbackInProgress) {
  zu::testing::TempDir dir;
  const std::string path = dir.File("rsrcid.xml");
  WriteVersion(path, false);
  CacheThreadProbe probe(dir.path());
  UpdateRecorder recorder;
  std::unique_ptr<CVisaRsrcIdCache> cache;
  std::atomic<CVisaRsrcIdCache*> self{nullptr};  // reset() clears the pointer before deleting
  std::mutex mutex;
  std::condition_variable entered;
  bool inCallback = false;
  std::atomic<bool> returned{false};
  Names seenInCallback;
  recorder.OnCall([&](const RecordedUpdate&) {
    {
      std::lock_guard<std::mutex> hold(mutex);
      inCallback = true;
    }
    entered.notify_all();
    probe.WaitForStopRequest();
    seenInCallback = self.load()->GetResourceNames();  // still alive: the destructor is waiting
    returned = true;
  });
  cache = std::make_unique<CVisaRsrcIdCache>(path, recorder.callback);
  self = cache.get();
  WriteVersion(path, true);
  {
    std::unique_lock<std::mutex> hold(mutex);
    entered.wait(hold, [&] { return inCallback; });
  }
  EXPECT_EQ(cache->GetResourceNames(), kSecondNames);  // would block if the lock were held
  cache.reset();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(seenInCallback, kSecondNames);
}

// Caches come and go while the file keeps changing: each destruction may meet the thread
// waiting, stat-ing, blocked on the file lock, reading or calling back.
TEST(CVisaRsrcIdCacheConcurrencyTest, DestructionWhileTheFileKeepsChanging) {
  zu::testing::TempDir dir;
  const std::string path = dir.File("rsrcid.xml");
  WriteVersion(path, false);
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (int round = 1; writing; ++round) WriteVersion(path, round % 2 == 1);
  });
  std::atomic<int> calls{0};
  RsrcIdUpdateCallback count = [&](const Names&, const Names&, const Names&) { ++calls; };
  for (int round = 0; round < 100; ++round) {
    CVisaRsrcIdCache cache(path, count);
    const Names names = cache.GetResourceNames();
    EXPECT_TRUE(names == kFirstNames || names == kSecondNames);
  }
  writing = false;
  writer.join();
}

}  // namespace
