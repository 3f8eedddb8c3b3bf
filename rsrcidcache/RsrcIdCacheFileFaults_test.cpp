// Saving the identification cache file while the file system fails: every call of the locked
// open and the rewrite, in turn, fails with ENOSPC, EIO or EACCES. A failure is reported as an
// exception, a success leaves the new document, and a reader then sees the old or the new
// document, never a mix of the two.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "foundation/testing/FaultInjection.h"
#include "foundation/testing/TempDir.h"
#include "rsrcidcache/RsrcIdCacheFile.h"

namespace {

using zu::testing::CallFaults;

std::string Describe(const std::string& path) {
  RsrcIdCacheFile file(path, false);
  std::string out;
  for (const auto& [name, resources] : file.Interfaces()) {
    out += name + ":";
    for (const std::string& resource : resources) out += " " + resource;
    out += "\n";
  }
  for (const auto& [name, record] : file.Identifications()) {
    out += name + " " + record.manufacturer + "/" + record.model + "\n";
  }
  return out;
}

void WriteOld(const std::string& path) {
  RsrcIdCacheFile file(path, true);
  file.SetInterfaceResources("GPIB0", {"GPIB0::5::INSTR", "GPIB0::7::INSTR", "GPIB0::9::INSTR"});
  file.SetIdentification("GPIB0::5::INSTR", {"Keysite", "34401A with a long model text", "MY1", "2.1"});
  file.Save();
}

// The new document is shorter than the old one, so a rewrite in place must also cut the file.
void WriteNew(const std::string& path) {
  RsrcIdCacheFile file(path, true);
  file.SetInterfaceResources("GPIB0", {"GPIB0::5::INSTR"});
  file.SetIdentification("GPIB0::5::INSTR", {"K", "M", "S", "F"});
  file.Save();
}

struct FaultCase {
  const char* name;
  int error;
};

void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name; }

class RsrcIdCacheFileFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(RsrcIdCacheFileFaultTest, EveryFailingCallIsReportedAndLeavesAWholeDocument) {
  zu::testing::TempDir dir;
  const std::string path = dir.File("rsrcid.xml");
  WriteOld(path);
  const std::string oldDocument = Describe(path);
  WriteNew(path);
  const std::string newDocument = Describe(path);
  ASSERT_NE(oldDocument, newDocument);

  for (long n = 1;; ++n) {
    ASSERT_LT(n, 200);
    WriteOld(path);
    bool threw = false;
    long calls;
    {
      CallFaults faults(zu::testing::kAllFileCalls, n, GetParam().error);
      try {
        WriteNew(path);
      } catch (const std::exception&) {
        threw = true;
      }
      calls = faults.Calls();
    }
    SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls));
    const std::string now = Describe(path);
    if (!threw) {
      EXPECT_EQ(now, newDocument);
    } else {
      EXPECT_TRUE(now == oldDocument || now == newDocument) << now;
    }
    if (calls < n) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RsrcIdCacheFileFaultTest,
                         ::testing::Values(FaultCase{"NoSpace", ENOSPC}, FaultCase{"IoError", EIO},
                                           FaultCase{"AccessRefused", EACCES}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
