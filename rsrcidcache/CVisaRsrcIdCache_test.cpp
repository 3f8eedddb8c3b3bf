#include "rsrcidcache/CVisaRsrcIdCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "filewatch/LockedFile.h"
#include "foundation/err/Exception.h"
#include "foundation/os/SystemCalls.h"
#include "foundation/testing/OpenDescriptors.h"
#include "foundation/testing/TempDir.h"
#include "rsrcidcache/RsrcIdCacheFile.h"
#include "rsrcidcache/testing/CacheThreadProbe.h"
#include "rsrcidcache/testing/EditCacheFile.h"
#include "rsrcidcache/testing/UpdateRecorder.h"

namespace {

using zu::testing::CacheThreadProbe;
using zu::testing::RecordedUpdate;
using zu::testing::UpdateRecorder;
using Names = std::vector<std::string>;

const RsrcIdentification kDmm{"Acme", "DMM 34", "SN1", "1.0"};
const RsrcIdentification kBox{"Far", "Box", "SN2", "2.0"};

using zu::testing::EditCacheFile;

// GPIB0::5::INSTR is listed twice and identified; TCPIP0::far::INSTR is identified only.
void Seed(const std::string& path) {
  EditCacheFile(path, [](RsrcIdCacheFile& d) {
    d.SetInterfaceResources("GPIB0", {"GPIB0::5::INSTR", "GPIB0::9::INSTR"});
    d.SetInterfaceResources("USB0", {"USB0::1::INSTR", "GPIB0::5::INSTR"});
    d.SetIdentification("GPIB0::5::INSTR", kDmm);
    d.SetIdentification("TCPIP0::far::INSTR", kBox);
  });
}

size_t ThreadCount() {
  size_t count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const struct dirent* entry = ::readdir(tasks)) count += entry->d_name[0] != '.';
    ::closedir(tasks);
  }
  return count;
}

// The thread count once it has come down to `expected`, or what it is after a bounded number
// of looks. A joined thread can still be listed for a moment: its join returns when the kernel
// clears its thread id, a little before the task leaves /proc (longer under qemu-arm, whose
// host thread finishes after the guest's). No notice marks that moment, so this yields and
// looks again; a leaked thread never leaves and still fails the comparison.
size_t ThreadCountSettledAt(size_t expected) {
  size_t count = ThreadCount();
  for (int look = 0; look < 100000 && count > expected; ++look) {
    std::this_thread::yield();
    count = ThreadCount();
  }
  return count;
}

class CVisaRsrcIdCacheTest : public ::testing::Test {
 protected:
  CVisaRsrcIdCacheTest() : path_(dir_.File("rsrcid.xml")), probe_(dir_.path()) {}

  zu::testing::TempDir dir_;
  std::string path_;
  CacheThreadProbe probe_;
  UpdateRecorder recorder_;
};

TEST_F(CVisaRsrcIdCacheTest, StartsFromTheFileWithoutReporting) {
  Seed(path_);
  CVisaRsrcIdCache cache(path_, recorder_.callback);
  EXPECT_EQ(cache.GetResourceNames(),
            (Names{"GPIB0::5::INSTR", "GPIB0::9::INSTR", "USB0::1::INSTR"}));
  EXPECT_TRUE(cache.IsKnownResource("gpib0::9::instr"));
  EXPECT_FALSE(cache.IsKnownResource("TCPIP0::far::INSTR"));  // identified, but not listed
  EXPECT_EQ(cache.GetIdentification("Gpib0::5::Instr"), kDmm);
  EXPECT_EQ(cache.GetIdentification("TCPIP0::FAR::INSTR"), kBox);
  EXPECT_TRUE(cache.GetIdentification("GPIB0::9::INSTR").IsEmpty());
  probe_.WaitUntilIdle();
  EXPECT_TRUE(recorder_.Updates().empty());
}

TEST_F(CVisaRsrcIdCacheTest, AMissingFileIsCreatedEmptyAndItsCreationReportsNothing) {
  CVisaRsrcIdCache cache(path_, recorder_.callback);
  EXPECT_EQ(::access(path_.c_str(), F_OK), 0);
  EXPECT_TRUE(cache.GetResourceNames().empty());
  probe_.WaitUntilIdle();
  EXPECT_TRUE(recorder_.Updates().empty());

  EditCacheFile(path_, [](RsrcIdCacheFile& d) { d.AddInterfaceResource("ASRL1", "ASRL1::INSTR"); });
  recorder_.WaitForUpdates(1);
  EXPECT_EQ(recorder_.Updates().at(0), (RecordedUpdate{{"ASRL1::INSTR"}, {}, {}}));
}

// One change of the file, made by the side that maintains it, and what the cache makes of it.
struct ChangeCase {
  const char* label;
  std::function<void(const std::string& path)> change;
  bool reported;
  RecordedUpdate update;
  Names namesAfter;
};

void RewriteRaw(const std::string& path, const std::function<std::string(const std::string&)>& f) {
  zuafa::LockedFile file(path, true);
  file.WriteAll(f(file.ReadAll()));
}

TEST_F(CVisaRsrcIdCacheTest, ReportsEachChangeOfTheFileOnce) {
  const Names seeded{"GPIB0::5::INSTR", "GPIB0::9::INSTR", "USB0::1::INSTR"};
  const auto edit = [](std::function<void(RsrcIdCacheFile&)> f) {
    return [f](const std::string& path) { EditCacheFile(path, f); };
  };
  const ChangeCase cases[] = {
      {"same content written again",
       [](const std::string& path) { RewriteRaw(path, [](const std::string& s) { return s; }); },
       false,
       {},
       seeded},
      {"a name changes only in letter case",
       edit([](RsrcIdCacheFile& d) {
         d.SetInterfaceResources("GPIB0", {"gpib0::5::instr", "GPIB0::9::INSTR"});
       }),
       false,
       {},
       {"gpib0::5::instr", "GPIB0::9::INSTR", "USB0::1::INSTR"}},
      {"a resource is added and identified in one write",
       edit([](RsrcIdCacheFile& d) {
         d.AddInterfaceResource("GPIB0", "GPIB0::12::INSTR");
         d.SetIdentification("GPIB0::12::INSTR", kBox);
       }),
       true,
       {{"GPIB0::12::INSTR"}, {}, {}},
       {"GPIB0::12::INSTR", "GPIB0::5::INSTR", "GPIB0::9::INSTR", "USB0::1::INSTR"}},
      {"a manufacturer changes only in letter case",
       edit([](RsrcIdCacheFile& d) {
         d.SetIdentification("GPIB0::5::INSTR", {"ACME", "DMM 34", "SN1", "1.0"});
       }),
       true,
       {{}, {"GPIB0::5::INSTR"}, {}},
       seeded},
      {"a listed resource loses its identification",
       edit([](RsrcIdCacheFile& d) { d.SetIdentification("gpib0::5::instr", {}); }),
       true,
       {{}, {"GPIB0::5::INSTR"}, {}},
       seeded},
      {"an unlisted resource is identified",
       edit([](RsrcIdCacheFile& d) { d.SetIdentification("VXI0::1::INSTR", kDmm); }),
       true,
       {{}, {"VXI0::1::INSTR"}, {}},
       seeded},
      {"a resource goes with its identification",
       edit([](RsrcIdCacheFile& d) {
         d.SetInterfaceResources("GPIB0", {"GPIB0::9::INSTR"});
         d.SetInterfaceResources("USB0", {"USB0::1::INSTR"});
         d.SetIdentification("GPIB0::5::INSTR", {});
       }),
       true,
       {{}, {}, {"GPIB0::5::INSTR"}},
       {"GPIB0::9::INSTR", "USB0::1::INSTR"}},
      {"added, changed and removed at once",
       edit([](RsrcIdCacheFile& d) {
         d.SetInterfaceResources("GPIB0", {"GPIB0::5::INSTR"});
         d.AddInterfaceResource("ASRL1", "ASRL1::INSTR");
         d.SetIdentification("TCPIP0::far::INSTR", {"Far", "Box", "SN2", "2.1"});
       }),
       true,
       {{"ASRL1::INSTR"}, {"TCPIP0::far::INSTR"}, {"GPIB0::9::INSTR"}},
       {"ASRL1::INSTR", "GPIB0::5::INSTR", "USB0::1::INSTR"}},
      {"the file is deleted",
       [](const std::string& path) { std::remove(path.c_str()); },
       true,
       {{}, {"TCPIP0::far::INSTR"}, seeded},
       {}},
      {"the file is no longer XML",
       [](const std::string& path) {
         RewriteRaw(path, [](const std::string& s) { return s.substr(0, s.size() / 2); });
       },
       true,
       {{}, {"TCPIP0::far::INSTR"}, seeded},
       {}},
  };
  // A name that is removed is not also changed, though its identification went with it.
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.label);
    zu::testing::TempDir dir;
    const std::string path = dir.File("rsrcid.xml");
    Seed(path);
    CacheThreadProbe probe(dir.path());
    UpdateRecorder recorder;
    std::atomic<CVisaRsrcIdCache*> self{nullptr};
    Names namesInCallback;
    recorder.OnCall(
        [&](const RecordedUpdate&) { namesInCallback = self.load()->GetResourceNames(); });
    CVisaRsrcIdCache cache(path, recorder.callback);
    self = &cache;
    probe.WaitUntilIdle();

    c.change(path);
    probe.WaitUntilIdle();
    const std::vector<RecordedUpdate> updates = recorder.Updates();
    if (c.reported) {
      ASSERT_EQ(updates.size(), 1u);
      EXPECT_EQ(updates[0], c.update);
      EXPECT_EQ(namesInCallback, c.namesAfter);  // the lock is free during the callback
    } else {
      EXPECT_TRUE(updates.empty()) << updates[0];
    }
    EXPECT_EQ(cache.GetResourceNames(), c.namesAfter);
    EXPECT_EQ(::access(path.c_str(), F_OK), 0);  // a deleted file is created again
  }
}

// Any local user may replace the cache file (it is created 0666). A document nested 40,000
// deep, renamed onto the path while the thread runs, reads as empty: every name is reported
// removed, and the thread lives on to report the next change.
TEST_F(CVisaRsrcIdCacheTest, ADeeplyNestedFileRenamedIntoPlaceReadsAsEmptyAndTheThreadGoesOn) {
  Seed(path_);
  CVisaRsrcIdCache cache(path_, recorder_.callback);
  probe_.WaitUntilIdle();

  std::string deep;
  for (int level = 0; level < 40000; ++level) deep += "<Root>";
  for (int level = 0; level < 40000; ++level) deep += "</Root>";
  const std::string planted = dir_.File("planted.xml");
  {
    std::FILE* out = std::fopen(planted.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(deep.data(), 1, deep.size(), out), deep.size());
    ASSERT_EQ(std::fclose(out), 0);
  }
  ASSERT_EQ(std::rename(planted.c_str(), path_.c_str()), 0);
  recorder_.WaitForUpdates(1);
  EXPECT_EQ(recorder_.Updates().at(0),
            (RecordedUpdate{{},
                            {"TCPIP0::far::INSTR"},
                            {"GPIB0::5::INSTR", "GPIB0::9::INSTR", "USB0::1::INSTR"}}));
  EXPECT_TRUE(cache.GetResourceNames().empty());

  Seed(path_);
  recorder_.WaitForUpdates(2);
  EXPECT_EQ(cache.GetResourceNames(),
            (Names{"GPIB0::5::INSTR", "GPIB0::9::INSTR", "USB0::1::INSTR"}));
  EXPECT_EQ(cache.GetIdentification("GPIB0::5::INSTR"), kDmm);
}

TEST_F(CVisaRsrcIdCacheTest, ADirectoryThatDoesNotExistFailsAndLeavesNothingBehind) {
  const std::set<int> before = zu::testing::OpenDescriptors();
  const size_t threads = ThreadCount();
  try {
    CVisaRsrcIdCache cache(dir_.File("absent/rsrcid.xml"), recorder_.callback);
    ADD_FAILURE() << "constructed";
  } catch (const zuerr::Exception& e) {
    EXPECT_EQ(e.code(), -52008);
    EXPECT_NE(std::string(e.what()).find("\"code\":2"), std::string::npos) << e.what();
  }
  EXPECT_EQ(zu::testing::OpenDescriptors(), before);
  EXPECT_EQ(ThreadCountSettledAt(threads), threads);
}

TEST_F(CVisaRsrcIdCacheTest, ABareFileNameWatchesTheWorkingDirectory) {
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  {
    CVisaRsrcIdCache cache("rsrcid.xml", recorder_.callback);
    EditCacheFile("rsrcid.xml",
         [](RsrcIdCacheFile& d) { d.AddInterfaceResource("GPIB0", "GPIB0::3::INSTR"); });
    recorder_.WaitForUpdates(1);
    EXPECT_EQ(recorder_.Updates().at(0), (RecordedUpdate{{"GPIB0::3::INSTR"}, {}, {}}));
  }
  ASSERT_EQ(::chdir(previous), 0);
}

// A read-only file system, as the file layer meets it: every open for writing or creating
// fails with EROFS; the rest goes to the table below (the thread probe's).
const zu::dsc::os::SystemCalls* belowReadOnly = nullptr;
int ReadOnlyOpen(const char* path, int flags, mode_t mode) {
  if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT) != 0) {
    errno = EROFS;
    return -1;
  }
  return belowReadOnly->open(path, flags, mode);
}

// Where the file can only be read, the cache still starts from it and follows its changes
// (made by a writer with another view of the file system).
TEST_F(CVisaRsrcIdCacheTest, StartsAndFollowsAFileThatCanOnlyBeRead) {
  Seed(path_);
  belowReadOnly = &zu::dsc::os::Sys();
  zu::dsc::os::SystemCalls calls = zu::dsc::os::Sys();
  calls.open = ReadOnlyOpen;
  zu::dsc::os::ScopedSystemCalls readOnly(calls);
  CVisaRsrcIdCache cache(path_, recorder_.callback);
  EXPECT_EQ(cache.GetResourceNames(),
            (Names{"GPIB0::5::INSTR", "GPIB0::9::INSTR", "USB0::1::INSTR"}));
  EXPECT_EQ(cache.GetIdentification("GPIB0::5::INSTR"), kDmm);
  // Renamed into place, so that no read can see it half written.
  std::ofstream(path_ + ".new")
      << "<Root><Interfaces><Interface Name=\"GPIB0\"><Resource Name=\"GPIB0::5::INSTR\"/>"
         "</Interface></Interfaces></Root>\n";
  // A later time than the seed's, which the coarse file-system clock may not give by itself.
  struct stat seeded;
  ASSERT_EQ(::stat(path_.c_str(), &seeded), 0);
  const struct timespec times[2] = {{0, UTIME_OMIT}, {seeded.st_mtim.tv_sec + 1, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (path_ + ".new").c_str(), times, 0), 0);
  ASSERT_EQ(std::rename((path_ + ".new").c_str(), path_.c_str()), 0);
  recorder_.WaitForUpdates(1);
  EXPECT_EQ(recorder_.Updates().at(0),
            (RecordedUpdate{{}, {"GPIB0::5::INSTR", "TCPIP0::far::INSTR"}, {"GPIB0::9::INSTR", "USB0::1::INSTR"}}));
}

// Failures on the cache thread: CVisaRsrcIdCacheFailures_test.cpp.

TEST_F(CVisaRsrcIdCacheTest, CreatedAndDestroyedManyTimesLeavesNoDescriptorOrThread) {
  Seed(path_);
  const std::set<int> before = zu::testing::OpenDescriptors();
  const size_t threads = ThreadCount();
  for (int round = 0; round < 1000; ++round) {
    CVisaRsrcIdCache cache(path_, recorder_.callback);
    EXPECT_TRUE(zu::testing::InheritableSince(before).empty());
    if (round % 100 == 0) probe_.WaitUntilIdle();  // destroyed while waiting, too
  }
  EXPECT_EQ(zu::testing::OpenDescriptors(), before);
  EXPECT_EQ(ThreadCountSettledAt(threads), threads);
  EXPECT_TRUE(recorder_.Updates().empty());
}

}  // namespace
