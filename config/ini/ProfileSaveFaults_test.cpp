// Saving a document while the file system fails: every call of the save, in turn, fails with
// ENOSPC, EIO or EACCES. At every step the file on disk is the old one or the new one,
// complete; no temporary file is left; a success means the new file; a failure leaves the
// document's recorded stamp alone; and the next save without faults succeeds.
#include <dirent.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <string>

#include "config/ini/ProfileDocument.h"
#include "config/ini/ProfileTestSupport.h"
#include "foundation/testing/FaultInjection.h"
#include "foundation/testing/FileContents.h"
#include "foundation/testing/TempDir.h"

namespace {

using testsupport::Document;
using testsupport::NewDocument;
using zu::testing::CallFaults;

constexpr char kOld[] = "[ALIASES]\nAlias0=\"GPIB0::5::INSTR\"\n\n[Extra]\nk=1\n\n";

std::string Read(const std::string& path) { return zu::testing::ReadFileOr(path, "<none>"); }

std::set<std::string> Names(const std::string& directory) {
  std::set<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  while (const dirent* entry = dir ? ::readdir(dir) : nullptr) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  if (dir) ::closedir(dir);
  return names;
}

// The change every case saves: an alias replaced, a section added, one removed.
void Change(ProfileDocument* doc) {
  ASSERT_EQ(ProfileSetText(doc, "ALIASES", "Alias0", "TCPIP0::10.0.0.2::inst0::INSTR", 1, 1), 1);
  ASSERT_EQ(ProfileSetText(doc, "ALIASES", "Alias1", "ASRL1::INSTR", 1, 1), 1);
  ASSERT_EQ(ProfileSetUnsigned(doc, "TCPIP-RSRCS", "NumOfResources", 1), 1);
  if (ProfileSectionExists(doc, "Extra")) {
    ASSERT_EQ(ProfileRemoveSection(doc, "Extra"), 1);
  }
}

struct FaultCase {
  const char* name;
  int error;
  uint32_t kinds;
  bool fileExists;
  // kThatCallAndAllAfter: the device fails for good from call N on (a disk that went away).
  CallFaults::Mode mode = CallFaults::Mode::kOnlyThatCall;
};

class ProfileSaveFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ProfileSaveFaultTest, EveryFailingCallLeavesTheOldOrTheNewFile) {
  const FaultCase& c = GetParam();
  zu::testing::TempDir dir;
  const std::string path = dir.File("visaconf.ini");

  // The bytes a successful save writes, from a save in a directory of its own.
  std::string expected;
  {
    zu::testing::TempDir reference;
    Document doc = NewDocument();
    ProfileSetCaseSensitive(doc.get(), 1);
    if (c.fileExists) {
      ASSERT_EQ(ProfileLoad(doc.get(), reference.Write("a.ini", kOld).c_str()), 0);
    }
    Change(doc.get());
    ASSERT_EQ(ProfileSave(doc.get(), reference.File("a.ini").c_str()), 0);
    expected = Read(reference.File("a.ini"));
  }

  long injectedRuns = 0;
  for (long n = 1;; ++n) {
    ASSERT_LT(n, 500) << "the save never completed";
    if (c.fileExists) {
      dir.Write("visaconf.ini", kOld);
    } else {
      ::unlink(path.c_str());
    }
    const std::string before = Read(path);
    Document doc = NewDocument();
    ProfileSetCaseSensitive(doc.get(), 1);
    if (c.fileExists) {
      ASSERT_EQ(ProfileLoad(doc.get(), path.c_str()), 0);
    }
    Change(doc.get());
    ProfileFileStamp stampBefore;
    ProfileGetFileStamp(doc.get(), &stampBefore);

    int32_t r;
    long injected;
    long calls;
    {
      CallFaults faults(c.kinds, n, c.error, c.mode);
      r = ProfileSave(doc.get(), path.c_str());
      injected = faults.Injected();
      calls = faults.Calls();
    }
    SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls) + ", result " +
                 std::to_string(r));
    const std::string after = Read(path);
    EXPECT_TRUE(after == before || after == expected) << after;
    std::set<std::string> names = Names(dir.path());
    // A device that fails for good cannot remove the temporary file either; the next save does.
    if (c.mode == CallFaults::Mode::kThatCallAndAllAfter) names.erase("visaconf.TMP");
    EXPECT_EQ(names, (after == "<none>" ? std::set<std::string>{}
                                        : std::set<std::string>{"visaconf.ini"}));
    ProfileFileStamp stampAfter;
    ProfileGetFileStamp(doc.get(), &stampAfter);
    if (r == 0) {
      EXPECT_EQ(after, expected);
      ProfileFileStamp onDisk;
      ProfileStatFile(path.c_str(), &onDisk);
      EXPECT_TRUE(stampAfter == onDisk);
    } else {
      EXPECT_GT(injected, 0) << "failure without a fault";
      EXPECT_TRUE(r == PROFILE_E_ACCESS || r == PROFILE_E_WRITE || r == PROFILE_E_OPEN_WRITE)
          << r;
      if (c.error == EACCES && r != PROFILE_E_ACCESS) {
        // A refusal is reported as one, unless it hit a write or sync, which only fail so,
        // or the creation of the temporary file, which is a failure to open the output.
        EXPECT_TRUE(r == PROFILE_E_WRITE || r == PROFILE_E_OPEN_WRITE) << r;
      }
      if (after == expected) {
        // Renamed into place, then the directory's sync failed: the stamp is the new file's,
        // so that it is not taken for another program's.
        ProfileFileStamp onDisk;
        ProfileStatFile(path.c_str(), &onDisk);
        EXPECT_EQ(r, PROFILE_E_WRITE);
        EXPECT_TRUE(stampAfter == onDisk);
      } else {
        EXPECT_TRUE(stampAfter == stampBefore);
      }
      // Nothing is in the way of the next attempt.
      EXPECT_EQ(ProfileSave(doc.get(), path.c_str()), 0);
      EXPECT_EQ(Read(path), expected);
      EXPECT_EQ(Names(dir.path()), std::set<std::string>{"visaconf.ini"});
    }
    if (injected > 0) ++injectedRuns;
    if (calls < n) break;  // the save ran past every call without reaching number n
  }
  EXPECT_GT(injectedRuns, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProfileSaveFaultTest,
    ::testing::Values(
        FaultCase{"NoSpaceOnChanges", ENOSPC, zu::testing::kMutatingCalls, true},
        FaultCase{"IoErrorOnChanges", EIO, zu::testing::kMutatingCalls, true},
        FaultCase{"AccessRefusedOnChanges", EACCES, zu::testing::kMutatingCalls, true},
        FaultCase{"IoErrorOnAnyCall", EIO, zu::testing::kAllFileCalls, true},
        FaultCase{"AccessRefusedOnAnyCall", EACCES, zu::testing::kAllFileCalls, true},
        FaultCase{"NoSpaceForANewFile", ENOSPC, zu::testing::kAllFileCalls, false},
        FaultCase{"IoErrorForANewFile", EIO, zu::testing::kAllFileCalls, false},
        FaultCase{"DeviceGoneOnAnyCall", EIO, zu::testing::kAllFileCalls, true,
                  CallFaults::Mode::kThatCallAndAllAfter},
        FaultCase{"DeviceGoneForANewFile", EIO, zu::testing::kAllFileCalls, false,
                  CallFaults::Mode::kThatCallAndAllAfter}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
