// The cache thread lives through what fails on it: a look at the file, its opening or reading
// (out of memory for a large file, an open refused), the owner's callback, a wait of the
// watch. Each failure is written on standard error; a failed read installs nothing, and the
// next change of the file is read in full and reported against what the owner was last told.
// Only a watch that keeps failing ends the thread, and says so.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/testing/StandardErrorCapture.h"
#include "foundation/testing/TempDir.h"
#include "rsrcidcache/CVisaRsrcIdCache.h"
#include "rsrcidcache/RsrcIdCacheFile.h"
#include "rsrcidcache/testing/CacheThreadFaults.h"
#include "rsrcidcache/testing/CacheThreadProbe.h"
#include "rsrcidcache/testing/EditCacheFile.h"
#include "rsrcidcache/testing/UpdateRecorder.h"

namespace {

using zu::testing::CacheThreadFaults;
using zu::testing::RecordedUpdate;
using Call = CacheThreadFaults::Call;
using Names = std::vector<std::string>;

const RsrcIdentification kDmm{"Acme", "DMM 34", "SN1", "1.0"};
const RsrcIdentification kBox{"Far", "Box", "SN2", "2.0"};

using zu::testing::EditCacheFile;

// Three versions of the file: what the cache starts from, a first change (the GPIB bus no
// longer listed), and a second one on top of it (an instrument added, another identified).
void Original(RsrcIdCacheFile& d) {
  d.SetInterfaceResources("GPIB0", {"GPIB0::5::INSTR", "GPIB0::9::INSTR"});
  d.SetInterfaceResources("USB0", {"USB0::1::INSTR", "GPIB0::5::INSTR"});
  d.SetIdentification("GPIB0::5::INSTR", kDmm);
}
void First(RsrcIdCacheFile& d) {
  Original(d);
  d.SetInterfaceResources("GPIB0", {});
}
void Second(RsrcIdCacheFile& d) {
  First(d);
  d.AddInterfaceResource("GPIB1", "GPIB1::2::INSTR");
  d.SetIdentification("USB0::1::INSTR", kBox);
}
const Names kOriginalNames{"GPIB0::5::INSTR", "GPIB0::9::INSTR", "USB0::1::INSTR"};
const Names kFirstNames{"GPIB0::5::INSTR", "USB0::1::INSTR"};
const Names kSecondNames{"GPIB0::5::INSTR", "GPIB1::2::INSTR", "USB0::1::INSTR"};

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class CacheThreadFailureTest : public ::testing::Test {
 protected:
  CacheThreadFailureTest()
      : path_(dir_.File("rsrcid.xml")), probe_(dir_.path()), faults_(path_) {
    WriteVersions();
  }

  // The original version in place, the two changes beside it.
  void WriteVersions() {
    for (const std::string& file : {path_, dir_.File("first.xml"), dir_.File("second.xml")}) {
      std::remove(file.c_str());
    }
    EditCacheFile(path_, Original);
    EditCacheFile(dir_.File("first.xml"), First);
    EditCacheFile(dir_.File("second.xml"), Second);
  }

  // Puts a version in place as the file's maintainer does, by a rename.
  void Install(const char* version) {
    ASSERT_EQ(std::rename(dir_.File(version).c_str(), path_.c_str()), 0);
  }
  static std::string Line(const std::string& text) {
    return "zuVISAsys: VISA Resource ID Cache Thread: " + text;
  }
  std::string UpdateFailed(const std::string& what) const {
    return Line("an update from " + path_ + " failed: " + what +
                "; the file is read again when it changes\n");
  }

  zu::testing::TempDir dir_;
  const std::string path_;
  zu::testing::CacheThreadProbe probe_;
  CacheThreadFaults faults_;
  zu::testing::UpdateRecorder recorder_;
  zu::testing::StandardErrorCapture stderr_;
};

TEST_F(CacheThreadFailureTest, AFailedReadIsReportedAndTheNextChangeIsReadInFull) {
  static const struct {
    const char* label;
    Call call;
    int error;
    const char* what;
  } kCases[] = {
      {"the look at the file fails", Call::kStat, EIO, "\"code\":5"},
      {"the open is refused", Call::kOpen, EACCES, "Failed to open file"},
      {"the read fails", Call::kRead, EIO, "Failed to read file"},
      {"memory runs out while reading", Call::kRead, ENOMEM, "std::bad_alloc"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    WriteVersions();
    const std::string before = stderr_.Text();
    auto cache = std::make_unique<CVisaRsrcIdCache>(path_, recorder_.callback);
    const size_t updatesBefore = recorder_.Updates().size();

    faults_.Arm(c.call, c.error, CacheThreadFaults::kUntilDisarmed);
    Install("first.xml");
    ASSERT_TRUE(faults_.WaitForFailures(1));
    ASSERT_TRUE(probe_.WaitUntilIdle());  // past the failed update and its report
    faults_.Disarm();
    EXPECT_EQ(cache->GetResourceNames(), kOriginalNames);
    EXPECT_EQ(cache->GetIdentification("GPIB0::5::INSTR"), kDmm);
    EXPECT_EQ(recorder_.Updates().size(), updatesBefore);
    const std::string reports = stderr_.Text().substr(before.size());
    EXPECT_GE(Count(reports, "zuVISAsys: "), 1u) << reports;
    EXPECT_EQ(Count(reports, "zuVISAsys: "), Count(reports, "; the file is read again when it changes\n"))
        << reports;
    EXPECT_NE(reports.find("an update from " + path_ + " failed: "), std::string::npos) << reports;
    EXPECT_NE(reports.find(c.what), std::string::npos) << reports;

    // What the owner hears next is measured against what it was told before the failure.
    Install("second.xml");
    ASSERT_TRUE(recorder_.WaitForUpdates(updatesBefore + 1));
    EXPECT_EQ(recorder_.Updates().back(),
              (RecordedUpdate{{"GPIB1::2::INSTR"}, {"USB0::1::INSTR"}, {"GPIB0::9::INSTR"}}));
    EXPECT_EQ(cache->GetResourceNames(), kSecondNames);
    EXPECT_EQ(cache->GetIdentification("USB0::1::INSTR"), kBox);
    cache.reset();
  }
}

TEST_F(CacheThreadFailureTest, AFailingCallbackIsReportedAndTheNextChangeIsToldAgain) {
  bool first = true;
  recorder_.OnCall([&](const RecordedUpdate&) {
    if (first) {
      first = false;
      throw std::runtime_error("handler failed");
    }
  });
  CVisaRsrcIdCache cache(path_, recorder_.callback);
  Install("first.xml");
  ASSERT_TRUE(probe_.WaitUntilIdle());
  // Installed before the owner was told.
  EXPECT_EQ(cache.GetResourceNames(), kFirstNames);
  EXPECT_TRUE(recorder_.Updates().empty());
  EXPECT_EQ(stderr_.Text(), UpdateFailed("handler failed"));

  Install("second.xml");
  ASSERT_TRUE(recorder_.WaitForUpdates(1));
  EXPECT_EQ(recorder_.Updates().at(0),
            (RecordedUpdate{{"GPIB1::2::INSTR"}, {"USB0::1::INSTR"}, {}}));
  EXPECT_EQ(cache.GetResourceNames(), kSecondNames);
}

TEST_F(CacheThreadFailureTest, AFailedWaitIsReportedAndWaitedAgain) {
  CVisaRsrcIdCache cache(path_, recorder_.callback);
  ASSERT_TRUE(probe_.WaitUntilIdle());  // in its wait: the fault takes the next one
  faults_.Arm(Call::kSelect, ENOMEM, 1);
  Install("first.xml");
  ASSERT_TRUE(recorder_.WaitForUpdates(1));
  ASSERT_TRUE(faults_.WaitForFailures(1));
  Install("second.xml");
  ASSERT_TRUE(recorder_.WaitForUpdates(2));
  EXPECT_EQ(recorder_.Updates().at(1),
            (RecordedUpdate{{"GPIB1::2::INSTR"}, {"USB0::1::INSTR"}, {}}));
  const std::string reports = stderr_.Text();
  EXPECT_EQ(Count(reports, "zuVISAsys: "), 1u) << reports;
  EXPECT_EQ(reports.rfind(Line("waiting for changes of " + path_ + " failed: "), 0), 0u) << reports;
  EXPECT_NE(reports.find("; waiting again\n"), std::string::npos) << reports;
}

TEST_F(CacheThreadFailureTest, AWatchThatKeepsFailingEndsTheThreadWithAReportAndQueriesKeepTheLastState) {
  auto cache = std::make_unique<CVisaRsrcIdCache>(path_, recorder_.callback);
  ASSERT_TRUE(probe_.WaitUntilIdle());
  faults_.Arm(Call::kSelect, EBADF, CacheThreadFaults::kUntilDisarmed);
  Install("first.xml");
  ASSERT_TRUE(recorder_.WaitForUpdates(1));
  ASSERT_TRUE(faults_.WaitForFailures(3));
  // Past the third failure the thread can only end: later changes are never read.
  Install("second.xml");
  EXPECT_EQ(cache->GetResourceNames(), kFirstNames);
  EXPECT_TRUE(cache->GetIdentification("USB0::1::INSTR").IsEmpty());
  cache.reset();  // completes with the thread ended
  EXPECT_EQ(recorder_.Updates().size(), 1u);
  const std::string reports = stderr_.Text();
  EXPECT_EQ(Count(reports, "; waiting again\n"), 2u) << reports;
  EXPECT_EQ(Count(reports, "; the file is not read again\n"), 1u) << reports;
  EXPECT_EQ(Count(reports, "zuVISAsys: "), 3u) << reports;
}

}  // namespace
