// `visasys export`'s file writer on a full disk and other failing steps, made to fail through
// the programs' system-call table on a real file in a temporary directory: the file it would
// have replaced is kept as it was, no temporary file is left beside it, and the failure is
// one clear line with the export commands' exit status 5.
#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "foundation/testing/FileContents.h"
#include "foundation/testing/TempDir.h"
#include "host/client/Errors.h"
#include "host/commandline/OutputFile.h"
#include "kit/testing/ProgramFaults.h"

namespace visasys {
namespace {

using namespace kit::testing;

size_t EntriesIn(const std::string& directory) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) count += entry.exists() ? 1 : 0;
  return count;
}

TEST(OutputFileTest, AFailedStepKeepsTheOldFileAndSaysWhyWithStatus5) {
  struct Case {
    const char* what;
    uint32_t kind;
    int error;
    const char* line;
  } cases[] = {
      {"a full disk while writing", kCallWrite, ENOSPC, "No space left on device"},
      {"a full disk at the sync", kCallFsync, ENOSPC, "No space left on device"},
      {"a quota reached at the close", kCallClose, EDQUOT, "Disk quota exceeded"},
      {"an input/output error at the rename", kCallRename, EIO, "Input/output error"},
  };
  for (const bool fileBefore : {true, false}) {
    for (const Case& c : cases) {
      zu::testing::TempDir dir;
      const std::string file = dir.File("system.json");
      if (fileBefore) zu::testing::WriteFile(file, "{\"old\": true}\n");
      const std::string what = std::string(c.what) + (fileBefore ? " over a file" : " of a new file");
      try {
        ProgramFaults faults(c.kind, 1, c.error);
        WriteOutputFile(file, std::string(100000, 'x'));
        ADD_FAILURE() << what << ": the write did not fail";
      } catch (const HostError& failure) {
        EXPECT_EQ(failure.status(), 5) << what;
        EXPECT_EQ(failure.Line(), "cannot write " + file + ": " + c.line) << what;
      }
      if (fileBefore) {
        EXPECT_EQ(zu::testing::ReadFile(file), "{\"old\": true}\n") << what;
      } else {
        EXPECT_FALSE(zu::testing::FileExists(file)) << what;
      }
      EXPECT_EQ(EntriesIn(dir.path()), fileBefore ? 1u : 0u) << what << ": a temporary file was left";
    }
  }
}

TEST(OutputFileTest, WithoutAFaultTheFileIsReplaced) {
  zu::testing::TempDir dir;
  const std::string file = dir.File("system.json");
  zu::testing::WriteFile(file, "old");
  WriteOutputFile(file, "new");
  EXPECT_EQ(zu::testing::ReadFile(file), "new");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

}  // namespace
}  // namespace visasys
