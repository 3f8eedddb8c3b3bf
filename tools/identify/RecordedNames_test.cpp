// zu-identify's list of recorded names on a full disk and other failing steps, made to fail
// through the programs' system-call table on a real file: the list it would have replaced is
// kept, no temporary file is left, and the failure names the file and the reason.
#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "foundation/testing/FileContents.h"
#include "foundation/testing/TempDir.h"
#include "kit/testing/ProgramFaults.h"
#include "tools/identify/IdentifyError.h"
#include "tools/identify/RecordedNames.h"

namespace identify {
namespace {

using namespace kit::testing;

TEST(RecordedNamesTest, AFailedStepKeepsTheOldListAndSaysWhy) {
  struct Case {
    uint32_t kind;
    int error;
    const char* step;  // the message's end, after the file named
  } cases[] = {
      {kCallWrite, ENOSPC, ": cannot write: No space left on device"},
      {kCallFsync, ENOSPC, ": cannot sync: No space left on device"},
      {kCallClose, EDQUOT, ": cannot close: Disk quota exceeded"},
      {kCallRename, EIO, ": cannot replace: Input/output error"},
  };
  for (const Case& c : cases) {
    zu::testing::TempDir dir;
    const std::string path = RecordedNamesPath(dir.File("rsrcid.ini"));
    zu::testing::WriteFile(path, "GPIB0::1::INSTR\n");
    std::string message;
    try {
      ProgramFaults faults(c.kind, 1, c.error);
      WriteRecordedNames(path, {"GPIB0::1::INSTR", "TCPIP0::10.0.0.5::inst0::INSTR"});
    } catch (const IdentifyError& failure) {
      message = failure.what();
    }
    ASSERT_FALSE(message.empty()) << c.step << ": the write did not fail";
    EXPECT_EQ(message.rfind(path, 0), 0u) << message;
    EXPECT_EQ(message.substr(message.size() - std::string(c.step).size()), c.step) << message;
    EXPECT_EQ(zu::testing::ReadFile(path), "GPIB0::1::INSTR\n") << c.step;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
        << c.step << ": a temporary file was left";
  }
}

TEST(RecordedNamesTest, WithoutAFaultTheListIsReplacedAndReadBack) {
  zu::testing::TempDir dir;
  const std::string path = RecordedNamesPath(dir.File("rsrcid.ini"));
  WriteRecordedNames(path, {"GPIB0::1::INSTR", "ASRL1::INSTR"});
  const CaseInsensitiveSet names = ReadRecordedNames(path);
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(names.count("gpib0::1::instr"), 1u);
}

}  // namespace
}  // namespace identify
