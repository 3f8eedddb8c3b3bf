#include "tools/rsrcid/RsrcIdTool.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/testing/Emulation.h"
#include "foundation/testing/TempDir.h"
#include "rsrcidcache/CVisaRsrcIdCache.h"
#include "rsrcidcache/testing/CacheThreadProbe.h"
#include "rsrcidcache/testing/UpdateRecorder.h"

extern char** environ;

namespace {

using zu::testing::RecordedUpdate;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome RunTool(std::vector<std::string> args) {
  args.insert(args.begin(), "zu-rsrcid");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out, err;
  const int status = RunRsrcIdTool(static_cast<int>(argv.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

// Runs the installed program as a process of its own; returns its exit status.
int Spawn(const std::vector<std::string>& args) {
  std::vector<std::string> copies = zu::testing::ProgramArgv(ZU_RSRCID_PROGRAM, args);
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child;
  if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return -1;
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

struct timespec ModificationTime(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mtim;
}

TEST(RsrcIdToolTest, EachEditIsOneWriteThatShowReadsBack) {
  zu::testing::TempDir dir;
  const std::string file = dir.File("rsrcid.xml");
  struct Step {
    std::vector<std::string> args;
    bool rewrites;
    std::string shown;
  };
  const std::string two = "interface GPIB0: GPIB0::5::INSTR GPIB0::9::INSTR\n";
  const std::string identified =
      two +
      "interface USB0: USB0::1::INSTR\n"
      "identification USB0::1::INSTR: Manufacturer=\"\" Model=\"\" SerialNum=\"S7\" "
      "FirmwareRev=\"2.0\"\n";
  const Step steps[] = {
      {{"set-interface", "GPIB0", "GPIB0::9::INSTR", "GPIB0::5::INSTR"}, true, two},
      {{"add", "USB0", "USB0::1::INSTR", "--manufacturer", "Acme & Co", "--model", "M \"1\""},
       true,
       two + "interface USB0: USB0::1::INSTR\n"
             "identification USB0::1::INSTR: Manufacturer=\"Acme & Co\" Model=\"M \"1\"\" "
             "SerialNum=\"\" FirmwareRev=\"\"\n"},
      // All four fields are replaced, and the name keeps its first form.
      {{"identify", "usb0::1::instr", "--serial", "S7", "--firmware", "2.0"}, true, identified},
      {{"add", "GPIB0", "gpib0::5::instr"}, false, identified},
      {{"identify", "VXI0::1::INSTR"}, false, identified},
      {{"remove", "GPIB0::5::INSTR", "USB0::1::INSTR"}, true, "interface GPIB0: GPIB0::9::INSTR\n"},
      {{"remove", "GPIB0::5::INSTR"}, false, "interface GPIB0: GPIB0::9::INSTR\n"},
      {{"set-interface", "GPIB0"}, true, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.args[0] + " " + step.args[1]);
    const struct timespec before = ModificationTime(file);
    std::vector<std::string> args{"--file", file};
    args.insert(args.end(), step.args.begin(), step.args.end());
    const Outcome edit = RunTool(args);
    ASSERT_EQ(edit.status, 0) << edit.err;
    const struct timespec after = ModificationTime(file);
    const bool rewritten = after.tv_sec != before.tv_sec || after.tv_nsec != before.tv_nsec;
    EXPECT_EQ(rewritten, step.rewrites);
    const Outcome show = RunTool({"-f", file, "show"});
    ASSERT_EQ(show.status, 0) << show.err;
    EXPECT_EQ(show.out, step.shown);
  }
}

TEST(RsrcIdToolTest, UsageAndFailures) {
  zu::testing::TempDir dir;
  const Outcome help = RunTool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("set-interface"), std::string::npos) << help.out;
  const Outcome addHelp = RunTool({"add", "--help"});
  EXPECT_EQ(addHelp.status, 0);
  EXPECT_NE(addHelp.out.find("--manufacturer"), std::string::npos) << addHelp.out;

  const std::vector<std::string> refused[] = {
      {"show"},                       // no file
      {"--file", dir.File("f.xml")},  // no command
      {"--file", dir.File("f.xml"), "rename", "A"},
      {"--file", dir.File("f.xml"), "add", "GPIB0"},
      {"--file", dir.File("f.xml"), "remove"},
  };
  for (const auto& args : refused) {
    const Outcome outcome = RunTool(args);
    EXPECT_NE(outcome.status, 0) << args.back();
    EXPECT_FALSE(outcome.err.empty()) << args.back();
  }
  const Outcome missing =
      RunTool({"--file", dir.File("absent/f.xml"), "add", "GPIB0", "GPIB0::1::INSTR"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "zu-rsrcid: " + dir.File("absent/f.xml") + ": Failed to open file\n");
}

// The program plays the process that maintains the file while a cache watches it: each edit
// is reported once, with only the list it concerns non-empty.
TEST(RsrcIdToolTest, ACacheSeesEveryEditOfTheProgram) {
  zu::testing::TempDir dir;
  const std::string file = dir.File("rsrcid.xml");
  ASSERT_EQ(Spawn({"--file", file, "set-interface", "GPIB0", "GPIB0::5::INSTR", "GPIB0::9::INSTR"}),
            0);
  ASSERT_EQ(Spawn({"--file", file, "identify", "GPIB0::5::INSTR", "--manufacturer", "Acme"}), 0);

  zu::testing::CacheThreadProbe probe(dir.path());
  zu::testing::UpdateRecorder recorder;
  CVisaRsrcIdCache cache(file, recorder.callback);
  EXPECT_EQ(cache.GetIdentification("GPIB0::5::INSTR").manufacturer, "Acme");

  struct Edit {
    std::vector<std::string> args;
    RecordedUpdate expected;
  };
  const Edit edits[] = {
      {{"remove", "GPIB0::9::INSTR"}, {{}, {}, {"GPIB0::9::INSTR"}}},
      {{"add", "USB0", "USB0::7::INSTR", "--model", "Scope"}, {{"USB0::7::INSTR"}, {}, {}}},
      {{"identify", "GPIB0::5::INSTR", "--manufacturer", "ACME"}, {{}, {"GPIB0::5::INSTR"}, {}}},
      {{"add", "USB0", "usb0::7::instr"}, {}},  // no change, no report
  };
  size_t expectedCount = 0;
  for (const Edit& edit : edits) {
    std::vector<std::string> args{"--file", file};
    args.insert(args.end(), edit.args.begin(), edit.args.end());
    ASSERT_EQ(Spawn(args), 0) << edit.args[0];
    probe.WaitUntilIdle();
    const bool reported = !(edit.expected == RecordedUpdate{});
    if (reported) ++expectedCount;
    const std::vector<RecordedUpdate> updates = recorder.Updates();
    ASSERT_EQ(updates.size(), expectedCount) << edit.args[0];
    if (reported) {
      EXPECT_EQ(updates.back(), edit.expected);
    }
  }
  EXPECT_EQ(cache.GetResourceNames(),
            (std::vector<std::string>{"GPIB0::5::INSTR", "USB0::7::INSTR"}));
  EXPECT_EQ(cache.GetIdentification("usb0::7::instr").model, "Scope");
}

}  // namespace
