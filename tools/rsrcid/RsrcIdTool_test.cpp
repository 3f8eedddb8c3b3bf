#include "tools/rsrcid/RsrcIdTool.h"

#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/testing/ChildProcess.h"
#include "foundation/testing/Emulation.h"
#include "foundation/testing/FaultInjection.h"
#include "foundation/testing/FileContents.h"
#include "foundation/testing/TempDir.h"
#include "rsrcidcache/CVisaRsrcIdCache.h"
#include "rsrcidcache/RsrcIdCacheFile.h"
#include "rsrcidcache/testing/CacheThreadProbe.h"
#include "rsrcidcache/testing/UpdateRecorder.h"
#include "tools/rsrcid/ResourceNameShape.h"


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
int Spawn(const std::vector<std::string>& args) { return zu::testing::Run(ZU_RSRCID_PROGRAM, args).status; }

// Runs the program as a process of its own with `extra` ("NAME=value") added to the
// environment.
Outcome RunProgram(const std::vector<std::string>& args,
                   const std::vector<std::string>& extra = {}) {
  zu::testing::Environment environment;
  for (const std::string& entry : extra) environment[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
  const zu::testing::RunResult result = zu::testing::Run(ZU_RSRCID_PROGRAM, args, environment);
  return {result.status, result.out, result.err};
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
    int status = 0;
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
      // A name that is no longer there is refused.
      {{"remove", "GPIB0::5::INSTR"}, false, "interface GPIB0: GPIB0::9::INSTR\n", 1},
      {{"set-interface", "GPIB0"}, true, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.args[0] + " " + step.args[1]);
    const struct timespec before = ModificationTime(file);
    std::vector<std::string> args{"--file", file};
    args.insert(args.end(), step.args.begin(), step.args.end());
    const Outcome edit = RunTool(args);
    ASSERT_EQ(edit.status, step.status) << edit.err;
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
  EXPECT_EQ(missing.err,
            "zu-rsrcid: " + dir.File("absent/f.xml") + ": Failed to open file: No such file or directory\n");
}

// Commands that only read never create a file, and no command writes over a file that is
// not a cache document: each is refused, says which file and why, and leaves it as it was.
TEST(RsrcIdToolTest, MissingFilesAndFilesThatAreNoCacheAreRefusedAndLeftAsTheyWere) {
  zu::testing::TempDir dir;
  const std::string cache =
      "<Root><Interfaces><Interface Name=\"GPIB0\"><Resource Name=\"GPIB0::5::INSTR\"/>"
      "</Interface></Interfaces></Root>\n";
  struct Case {
    const char* label;
    const char* content;  // nullptr: no file
    std::vector<std::string> command;
    std::string message;
  };
  const std::string kMissing = "Failed to open file: No such file or directory";
  const std::string kNoCache = "is not a resource identification cache file";
  const std::string kTorn = "is not a whole resource identification cache file";
  const std::string torn = std::string(1, '\0') + cache.substr(1);
  const Case cases[] = {
      {"show, no file", nullptr, {"show"}, kMissing},
      {"remove, no file", nullptr, {"remove", "GPIB0::5::INSTR"}, kMissing},
      {"show, an INI file", "[Resources]\nNumOfResources=0\n", {"show"}, kNoCache},
      {"add, an INI file", "[Resources]\nNumOfResources=0\n", {"add", "GPIB0", "GPIB0::1::INSTR"},
       kNoCache},
      {"show, another kind of XML", "<Project><Item/></Project>\n", {"show"}, kNoCache},
      {"identify, another kind of XML", "<Project><Item/></Project>\n",
       {"identify", "GPIB0::5::INSTR", "--model", "M"}, kNoCache},
      {"add, a cut-off cache", "<Root><Interfaces><Interface Name=\"GPIB0\"><Reso",
       {"add", "GPIB0", "GPIB0::1::INSTR"}, kNoCache},
      {"set-interface, a cut-off cache", "<Root><Interfaces><Interface Name=\"GPIB0\"><Reso",
       {"set-interface", "GPIB0"}, kNoCache},
      {"add, torn with no copy beside it", torn.c_str(), {"add", "GPIB0", "GPIB0::1::INSTR"}, kTorn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string file = dir.File("rsrcid.xml");
    std::remove(file.c_str());
    if (c.content != nullptr) {
      std::ofstream(file, std::ios::binary) << (c.content == torn.c_str() ? torn : c.content);
    }
    std::vector<std::string> args = {"--file", file};
    args.insert(args.end(), c.command.begin(), c.command.end());
    const Outcome outcome = RunProgram(args);
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("zu-rsrcid: " + file + ": ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    if (c.content == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(file));
    } else {
      EXPECT_EQ(zu::testing::ReadFileOr(file, "gone"), c.content == torn.c_str() ? torn : c.content);
    }
  }
}

// A file the program creates is the cache file as every maintainer creates it: mode 0666
// whatever the umask, since its readers and writers may run as different users.
TEST(RsrcIdToolTest, AnEditCreatesAMissingFileWithTheCacheFilesMode) {
  zu::testing::TempDir dir;
  const std::string file = dir.File("rsrcid.xml");
  const mode_t previous = ::umask(022);
  const Outcome outcome = RunProgram({"--file", file, "add", "GPIB0", "GPIB0::1::INSTR"});
  ::umask(previous);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "added GPIB0::1::INSTR to GPIB0\n");
  struct stat info;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666u);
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

// Each edit prints what it changed, one line per resource or identification, or "unchanged".
TEST(RsrcIdToolTest, EachEditSaysWhatItChanged) {
  zu::testing::TempDir dir;
  const std::string file = dir.File("rsrcid.xml");
  struct Step {
    std::vector<std::string> args;
    std::string printed;
  };
  const Step steps[] = {
      {{"add", "GPIB1", "GPIB1::5::INSTR"}, "added GPIB1::5::INSTR to GPIB1\n"},
      {{"add", "GPIB1", "gpib1::5::instr"}, "unchanged\n"},
      {{"add", "USB0", "USB0::0x0957::0x1A07::S1::INSTR", "--model", "Scope"},
       "added USB0::0x0957::0x1A07::S1::INSTR to USB0\nidentified USB0::0x0957::0x1A07::S1::INSTR\n"},
      {{"identify", "GPIB1::5::INSTR", "--manufacturer", "Acme"}, "identified GPIB1::5::INSTR\n"},
      {{"identify", "GPIB1::5::INSTR", "--manufacturer", "Acme"}, "unchanged\n"},
      {{"identify", "GPIB1::5::INSTR", "--serial", "7"},
       "updated the identification of GPIB1::5::INSTR\n"},
      {{"identify", "GPIB1::5::INSTR"}, "removed the identification of GPIB1::5::INSTR\n"},
      {{"set-interface", "GPIB1", "GPIB1::9::INSTR"},
       "removed GPIB1::5::INSTR from GPIB1\nadded GPIB1::9::INSTR to GPIB1\n"},
      {{"set-interface", "GPIB1", "gpib1::9::instr"}, "updated the names of GPIB1\n"},
      {{"set-interface", "GPIB1", "GPIB1::9::INSTR"}, "updated the names of GPIB1\n"},
      {{"remove", "USB0::0x0957::0x1A07::S1::INSTR"},
       "removed USB0::0x0957::0x1A07::S1::INSTR from USB0\n"
       "removed the identification of USB0::0x0957::0x1A07::S1::INSTR\n"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.args[0] + " " + step.args[1]);
    std::vector<std::string> args{"--file", file};
    args.insert(args.end(), step.args.begin(), step.args.end());
    const Outcome edit = RunProgram(args);
    EXPECT_EQ(edit.status, 0) << edit.err;
    EXPECT_EQ(edit.out, step.printed);
    EXPECT_EQ(edit.err, "");
  }
  EXPECT_EQ(RunProgram({"-f", file, "show"}).out, "interface GPIB1: GPIB1::9::INSTR\n");
}

TEST(RsrcIdToolTest, ResourceNameShape) {
  for (const char* name : {"GPIB1::5::INSTR", "gpib0::5::2::instr", "ASRL1::INSTR",
                           "TCPIP0::10.0.0.1::5025::SOCKET", "USB0::0x0957::0x1A07::S1::INSTR",
                           "GPIB-VXI0::3::INSTR", "PXI0::3-1::INSTR", "VISA://host/GPIB0::1::INSTR"}) {
    EXPECT_TRUE(HasResourceNameShape(name)) << name;
  }
  for (const char* name : {"", "bogus", "GPIB1", "GPIB1::", "GPIB1::::INSTR", "::5::INSTR",
                           "GPIB1:5::INSTR", "GPIB1::5 ::INSTR", "GPIB1::'5'::INSTR", "0GPIB::1::INSTR",
                           "VISA://", "GPIB1::5::INSTR::"}) {
    EXPECT_FALSE(HasResourceNameShape(name)) << name;
  }
}

// A text that is not a resource name is refused by every command that stores one, with the
// parser's status for a refused value, and the file stays as it was.
TEST(RsrcIdToolTest, ATextThatIsNotAResourceNameIsNotStored) {
  zu::testing::TempDir dir;
  const std::string file = dir.File("rsrcid.xml");
  ASSERT_EQ(RunProgram({"-f", file, "add", "GPIB1", "GPIB1::5::INSTR"}).status, 0);
  const std::string before = zu::testing::ReadFile(file);
  const std::vector<std::string> refused[] = {
      {"add", "GPIB1", "bogus", "--model", "X"},
      {"identify", "bogus", "--model", "X"},
      {"set-interface", "GPIB1", "GPIB1::5::INSTR", "bogus"},
  };
  for (const auto& command : refused) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> args{"--file", file};
    args.insert(args.end(), command.begin(), command.end());
    const Outcome outcome = RunProgram(args);
    EXPECT_EQ(outcome.status, 2);  // a usage error
    EXPECT_NE(outcome.err.find("'bogus' is not a VISA resource name"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(zu::testing::ReadFile(file), before);
  }
}

// Removing a name the file does not hold is refused as a whole: the names that are there stay.
TEST(RsrcIdToolTest, RemovingANameThatIsNotInTheFileSaysSoAndChangesNothing) {
  zu::testing::TempDir dir;
  const std::string file = dir.File("rsrcid.xml");
  ASSERT_EQ(RunProgram({"-f", file, "add", "GPIB0", "GPIB0::5::INSTR"}).status, 0);
  const struct timespec before = ModificationTime(file);
  const Outcome outcome =
      RunProgram({"-f", file, "remove", "GPIB0::5::INSTR", "GPIB9::1::INSTR"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "zu-rsrcid: " + file + ": GPIB9::1::INSTR is not in the file\n");
  EXPECT_EQ(outcome.out, "unchanged\n");
  const struct timespec after = ModificationTime(file);
  EXPECT_TRUE(after.tv_sec == before.tv_sec && after.tv_nsec == before.tv_nsec);
  EXPECT_EQ(RunProgram({"-f", file, "show"}).out, "interface GPIB0: GPIB0::5::INSTR\n");
}

// Without --file the tool edits the file the plug-in's VISA library names, and says why when
// there is none.
TEST(RsrcIdToolTest, WithoutAFileTheVisaLibraryNamesIt) {
  zu::testing::TempDir dir;
  const std::string file = dir.File("named.xml");
  const std::string named = "SIMVISA_RSRCID_PATH=" + file;
  const Outcome add = RunProgram({"add", "GPIB1", "GPIB1::5::INSTR"}, {named});
  EXPECT_EQ(add.status, 0) << add.err;
  EXPECT_EQ(add.out, "added GPIB1::5::INSTR to GPIB1\n");
  EXPECT_EQ(RunProgram({"-f", file, "show"}).out, "interface GPIB1: GPIB1::5::INSTR\n");
  EXPECT_EQ(RunProgram({"show"}, {named}).out, "interface GPIB1: GPIB1::5::INSTR\n");

  const Outcome noPlugin =
      RunProgram({"--plugin", dir.File("absent.so"), "show"}, {named});
  EXPECT_EQ(noPlugin.status, 3);
  EXPECT_EQ(noPlugin.err.rfind("zu-rsrcid: no --file given and cannot load the plug-in " +
                                   dir.File("absent.so") + ": ",
                               0),
            0u)
      << noPlugin.err;
  const Outcome both = RunProgram({"--plugin", dir.File("absent.so"), "-f", file, "show"});
  EXPECT_EQ(both.status, 2);  // options that exclude each other: a usage error
  // The stand-in library gives no path longer than its buffer.
  const Outcome noPath =
      RunProgram({"add", "GPIB1", "GPIB1::6::INSTR"},
                 {"SIMVISA_RSRCID_PATH=" + dir.path() + "/" + std::string(300, 'x')});
  EXPECT_EQ(noPath.status, 3);
  EXPECT_NE(noPath.err.find("names no resource identification cache file"), std::string::npos)
      << noPath.err;
  EXPECT_EQ(noPath.out, "");
}

TEST(RsrcIdToolTest, HelpListsTheExitStatuses) {
  const Outcome help = RunTool({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* line : {"Exit status:", "  0    done", "  1    the file cannot be read",
                           "  2    a usage error: a value is refused", "  3    without --file"}) {
    EXPECT_NE(help.out.find(line), std::string::npos) << line;
  }
}

// A cache of `count` identified resources; `firmware` tells one version from another (and
// makes it longer or shorter).
RsrcIdCacheFile::IdentificationMap LargeCache(size_t count, const std::string& firmware) {
  RsrcIdCacheFile::IdentificationMap cache;
  for (size_t i = 0; i < count; ++i) {
    cache["GPIB0::" + std::to_string(i) + "::INSTR"] = {"Quendrix", "QX-34465A", "SN" + std::to_string(i), firmware};
  }
  return cache;
}

void WriteCache(const std::string& path, const RsrcIdCacheFile::IdentificationMap& cache) {
  RsrcIdCacheFile file(path, true);
  CaseInsensitiveSet names;
  for (const auto& [name, record] : cache) {
    names.insert(name);
    file.SetIdentification(name, record);
  }
  file.SetInterfaceResources("GPIB0", names);
  file.Save();
}

// Forks a writer that rewrites `path` with `cache` and is killed at call `killAt`; true when
// it was killed, false when it finished first.
bool KilledRewrite(const std::string& path, const RsrcIdCacheFile::IdentificationMap& cache,
                   long killAt) {
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      RsrcIdCacheFile file(path, true);  // opened before counting starts: no file changes yet
      zu::testing::CallFaults killer(zu::testing::kMutatingCalls, killAt, 0,
                                     zu::testing::CallFaults::Mode::kKillTheProcess);
      for (const auto& [name, record] : cache) file.SetIdentification(name, record);
      file.Save();
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  return false;
}

// A writer killed at any moment of a large rewrite leaves what readers and the next writer
// take for the old document or the new one, whole: the plug-in's cache, a reader of the file,
// and zu-rsrcid adding a name, which builds on it and leaves it whole, with no copy beside it.
TEST(RsrcIdToolTest, AWriterKilledAtAnyPointOfARewriteLeavesTheOldOrTheNewDocument) {
  zu::testing::TempDir dir;
  const std::string file = dir.File("rsrcid.xml");
  const size_t kCount = zu::testing::RunningUnderEmulation() ? 300 : 1000;
  const auto original = LargeCache(kCount, "A.01");
  struct Case {
    const char* label;
    RsrcIdCacheFile::IdentificationMap rewritten;
  };
  const Case cases[] = {
      {"a longer document", LargeCache(kCount, "A.02.14-long-build-string")},
      {"a shorter document", LargeCache(kCount, "")},  // empty firmware: shorter attributes
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.label);
    // Only the firmware differs, so each resource's record tells which document it is from.
    for (auto& [name, record] : c.rewritten) {
      if (record.firmwareRev.empty()) record.firmwareRev = "B";
    }
    const auto which = [&](const RsrcIdCacheFile::IdentificationMap& seen) {
      return seen == original ? "old" : seen == c.rewritten ? "new" : "neither";
    };
    long killAt = 1;
    int olds = 0, news = 0;
    for (;; ++killAt) {
      SCOPED_TRACE("killed at call " + std::to_string(killAt));
      std::remove((file + ".rewrite").c_str());
      std::remove(file.c_str());
      WriteCache(file, original);
      if (!KilledRewrite(file, c.rewritten, killAt)) break;
      std::string seenByReader;
      {
        const RsrcIdCacheFile reader(file, false);
        EXPECT_FALSE(reader.WasUnreadable());
        seenByReader = which(reader.Identifications());
      }
      EXPECT_NE(seenByReader, "neither");
      {
        zu::testing::UpdateRecorder recorder;
        CVisaRsrcIdCache cache(file, recorder.callback);
        EXPECT_EQ(cache.GetResourceNames().size(), kCount);
        const std::string sample = cache.GetIdentification("GPIB0::7::INSTR").firmwareRev;
        EXPECT_EQ(sample, seenByReader == "old" ? original.begin()->second.firmwareRev
                                                : c.rewritten.begin()->second.firmwareRev);
      }
      const Outcome added = RunProgram({"--file", file, "add", "GPIB9", "GPIB9::1::INSTR"});
      ASSERT_EQ(added.status, 0) << added.err;
      EXPECT_EQ(added.out, "added GPIB9::1::INSTR to GPIB9\n");
      EXPECT_FALSE(zu::testing::FileExists(file + ".rewrite"));
      const std::string after = zu::testing::ReadFile(file);
      EXPECT_EQ(after.find('\0'), std::string::npos) << "still torn";
      const RsrcIdCacheFile next(file, false);
      EXPECT_EQ(which(next.Identifications()), seenByReader);
      EXPECT_EQ(next.Interfaces().at("GPIB0").size(), kCount);
      EXPECT_EQ(next.Interfaces().count("GPIB9"), 1u);
      (seenByReader == std::string("old") ? olds : news) += 1;
      if (::testing::Test::HasFailure()) break;
    }
    // The rewrite was cut at every call it makes (the loop ends at the first writer that
    // finishes): before the copy was whole and after. Even the smaller document written under
    // emulation takes more than a dozen calls (the copy, its syncs and rename, the mark, the
    // blocks, the cut, the syncs), so a seam that counted none would show here.
    EXPECT_GT(killAt, 12);
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
  }
}

}  // namespace
