// Where visasys writes, run as a process on private copies of the demo: export files of every
// kind (regular, linked, FIFO, device), standard output that fails or whose reader leaves,
// text from files shown with its control characters escaped, and an import file nested too
// deeply to parse.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/testing/ChildProcess.h"
#include "foundation/testing/FileContents.h"
#include "host/testing/DemoSystem.h"
#include "kit/ErrnoText.h"
#include "kit/UniqueFd.h"

namespace visasys::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using nlohmann::json;
using zu::testing::ChildOptions;
using zu::testing::ChildProcess;
using zu::testing::RunResult;
using zu::testing::ReadFile;

const std::string kProgram = VISASYS_PROGRAM;
const std::string kNoSpace = "No space left on device";

class VisasysOutputTest : public ::testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& args, const ChildOptions& options = {}) {
    return demo_.Run(kProgram, args, options);
  }
  // What `export` writes to standard output: the document every export file must hold.
  std::string ExportDocument() {
    const RunResult result = Run({"export"});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  }
  std::vector<std::string> Names(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  DemoSystem demo_{VISASYS_DEMO_DIR};
  zu::testing::TempDir dir_;
};

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status.st_mode;
}

TEST_F(VisasysOutputTest, ExportReplacesARegularFileAtomicallyAndKeepsItsMode) {
  const std::string file = dir_.Write("settings.json", "old settings\n");
  ASSERT_EQ(chmod(file.c_str(), 0604), 0);
  // A reader holding the old file keeps reading the old file: it is replaced, not rewritten.
  const kit::UniqueFd before(open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(before.valid());
  const RunResult result = Run({"export", file});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "exported 3 items to " + file + "\n");
  EXPECT_EQ(ReadFile(file), ExportDocument());
  EXPECT_TRUE(S_ISREG(ModeOf(file)));
  EXPECT_EQ(ModeOf(file) & 07777, 0604u);
  char old[64] = {};
  EXPECT_EQ(read(before.get(), old, sizeof old - 1), 13);
  EXPECT_STREQ(old, "old settings\n");
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"settings.json"});  // no temporary file left
  // A new file: created with the usual mode (0666 less the umask of the test, 022 or so).
  const std::string fresh = dir_.File("fresh.json");
  ASSERT_EQ(Run({"export", fresh}).status, 0);
  EXPECT_EQ(ReadFile(fresh), ExportDocument());
  EXPECT_NE(ModeOf(fresh) & 0044, 0u) << "a new export file is readable by others, as any new file";
}

TEST_F(VisasysOutputTest, ExportNeverWritesThroughALinkPlantedAtATemporaryName) {
  // Another user of a shared directory plants links where a temporary file used to go.
  const std::string victim = dir_.Write("victim", "not yours\n");
  const std::string file = dir_.File("settings.json");
  for (const char* planted : {"settings.json.tmp", ".settings.json.tmp", "settings.TMP"}) {
    ASSERT_EQ(symlink(victim.c_str(), dir_.File(planted).c_str()), 0);
  }
  const RunResult result = Run({"export", file});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadFile(victim), "not yours\n");
  EXPECT_EQ(ReadFile(file), ExportDocument());
  EXPECT_TRUE(S_ISLNK(ModeOf(dir_.File("settings.json.tmp"))));
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{".settings.json.tmp", "settings.TMP", "settings.json",
                                                           "settings.json.tmp", "victim"}));
}

TEST_F(VisasysOutputTest, ExportThroughASymbolicLinkReplacesItsTargetAndKeepsTheLink) {
  std::filesystem::create_directories(dir_.File("links"));
  std::filesystem::create_directories(dir_.File("store"));
  const std::string target = dir_.Write("store/settings.json", "old\n");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  const std::string link = dir_.File("links/settings.json");
  ASSERT_EQ(symlink("../store/settings.json", link.c_str()), 0);
  // A link whose file does not exist yet: the export creates that file.
  const std::string dangling = dir_.File("links/new.json");
  ASSERT_EQ(symlink("../store/new.json", dangling.c_str()), 0);

  for (const std::string& path : {link, dangling}) {
    const RunResult result = Run({"export", path});
    ASSERT_EQ(result.status, 0) << result.err;
  }
  EXPECT_TRUE(S_ISLNK(ModeOf(link)));
  EXPECT_EQ(std::filesystem::read_symlink(link), "../store/settings.json");
  EXPECT_EQ(ReadFile(target), ExportDocument());
  EXPECT_EQ(ModeOf(target) & 07777, 0640u);
  EXPECT_TRUE(S_ISLNK(ModeOf(dangling)));
  EXPECT_EQ(ReadFile(dir_.File("store/new.json")), ExportDocument());
  EXPECT_EQ(Names(dir_.File("links")), (std::vector<std::string>{"new.json", "settings.json"}));
  EXPECT_EQ(Names(dir_.File("store")), (std::vector<std::string>{"new.json", "settings.json"}));
}

TEST_F(VisasysOutputTest, ExportToAFifoWritesIntoItAndLeavesItAFifo) {
  const std::string fifo = dir_.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader is there before the writer, as `visasys export pipe & cat pipe` would be.
  const kit::UniqueFd reader(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader.valid());
  std::string received;
  std::thread reading([&] {
    // Until the writer has written and closed; bounded so that a broken export cannot hang.
    for (;;) {
      pollfd ready{reader.get(), POLLIN, 0};
      if (poll(&ready, 1, 120000) <= 0) return;
      char chunk[4096];
      const ssize_t got = read(reader.get(), chunk, sizeof chunk);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0) return;
      received.append(chunk, static_cast<size_t>(got));
    }
  });
  const RunResult result = Run({"export", fifo});
  reading.join();
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(received, ExportDocument());
  EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
}

TEST_F(VisasysOutputTest, ExportToADeviceWritesInPlaceAndReportsItsWriteError) {
  // /dev/full through a link of the test's own, so that a regression replaces only the link.
  const std::string full = dir_.File("full");
  ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
  const RunResult failed = Run({"export", full});
  EXPECT_EQ(failed.status, 5);
  EXPECT_EQ(failed.err, "visasys: cannot write " + full + ": " + kNoSpace + "\n");
  EXPECT_EQ(failed.out, "");
  EXPECT_TRUE(S_ISLNK(ModeOf(full)));
  EXPECT_TRUE(S_ISCHR(ModeOf("/dev/full")));
  const json report = json::parse(Run({"--json", "export", full}).out)["error"];
  EXPECT_EQ(report["status"], 5);
  EXPECT_EQ(report["detail"], kNoSpace);

  // A device node of the test's own (root only): written, never replaced.
  const std::string null = dir_.File("null");
  if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here: " << kit::ErrnoText(errno);
  }
  const RunResult written = Run({"export", null});
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_TRUE(S_ISCHR(ModeOf(null)));
}

TEST_F(VisasysOutputTest, ImportOfAFileNestedTooDeeplyIsRefusedBeforeParsing) {
  // 100,000 levels: a recursive parser runs out of stack long before the end.
  const std::string deep = dir_.Write("deep.json", std::string(100000, '[') + std::string(100000, ']'));
  const std::string config = ReadFile(demo_.ConfigFile());
  const RunResult result = Run({"import", deep});
  EXPECT_EQ(result.status, 5) << result.err;
  EXPECT_EQ(result.err, "visasys: " + deep + " is no export file: its arrays and objects nest deeper than 64 levels\n");
  // Brackets inside strings are text, not nesting.
  const std::string text = dir_.Write(
      "text.json", R"({"expert": "another-expert", "items": [{"name": ")" + std::string(1000, '[') + "\"}]}");
  const RunResult skipped = Run({"import", text});
  EXPECT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_THAT(skipped.out, HasSubstr("imported 0, failed 0, skipped 1\n"));
  EXPECT_EQ(ReadFile(demo_.ConfigFile()), config);
}

TEST_F(VisasysOutputTest, AFailedWriteToStandardOutputIsReportedWithStatus6) {
  const std::vector<std::string> commands[] = {
      {"list"}, {"--json", "list"}, {"show", "dmm"}, {"--json", "show", "dmm"}, {"export", "-"}, {"export"},
      {"serial", "psu"}};
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult result = Run(args, ChildOptions{"/dev/full", {}, {}, false});
    EXPECT_EQ(result.status, 6);
    EXPECT_EQ(result.err, "visasys: cannot write to standard output: " + kNoSpace + "\n");
  }
}

#ifdef VISASYS_RSRCID_PROGRAM
// A notice, by the maintainer tool rewriting the cache file.
void AddToCache(DemoSystem& demo, const std::string& resource) {
  const RunResult added = zu::testing::Run(
      VISASYS_RSRCID_PROGRAM, {"-f", demo.CacheFile(), "add", "GPIB1", resource, "--manufacturer", "Quendrix"}, {});
  ASSERT_EQ(added.status, 0) << added.err;
}

bool Watching(const std::string& line) { return line.find("watching for changes") != std::string::npos; }

TEST_F(VisasysOutputTest, WatchEndsWhenTheReaderOfItsPipeLeaves) {
  // `visasys watch | head -1`: the reader takes one line and closes the pipe.
  ChildProcess watch(kProgram, {"watch"}, demo_.environment());
  ASSERT_NE(watch.ReadLineWhere(2, Watching), "");
  AddToCache(demo_, "GPIB1::14::INSTR");
  ASSERT_THAT(watch.ReadLineWhere(1, [](const std::string&) { return true; }), HasSubstr("GPIB1::14::INSTR"));
  watch.CloseOutput();
  const std::optional<RunResult> ended = watch.FinishWithin(std::chrono::seconds(60));
  ASSERT_TRUE(ended) << "watch went on after its reader left";
  EXPECT_EQ(ended->status, 141);
  EXPECT_EQ(ended->err, "visasys: watching for changes (Ctrl-C to stop)\n"
                        "visasys: stopped watching (standard output closed)\n");
}

TEST_F(VisasysOutputTest, WatchEndsWhenItsOutputCannotBeWritten) {
  ChildProcess watch(kProgram, {"watch"}, demo_.environment(), ChildOptions{"/dev/full", {}, {}, false});
  ASSERT_NE(watch.ReadLineWhere(2, Watching), "");
  AddToCache(demo_, "GPIB1::14::INSTR");
  const std::optional<RunResult> ended = watch.FinishWithin(std::chrono::seconds(60));
  ASSERT_TRUE(ended) << "watch went on writing into /dev/full";
  EXPECT_EQ(ended->status, 6);
  EXPECT_EQ(ended->err, "visasys: watching for changes (Ctrl-C to stop)\n"
                        "visasys: cannot write to standard output: " + kNoSpace + "\n");
}
#endif

// A model name from the cache file that holds a line break would make a row of its own.
TEST_F(VisasysOutputTest, TextOutputShowsControlCharactersAsEscapes) {
  std::string cache = ReadFile(demo_.CacheFile());
  const std::string model = "Model=\"QX-34465A\"";
  ASSERT_NE(cache.find(model), std::string::npos);
  cache.replace(cache.find(model), model.size(), "Model=\"QX&#10;GPIB9::9::INSTR  fake&#13;&#9;x\\y\"");
  std::ofstream(demo_.CacheFile(), std::ios::trunc) << cache;

  const RunResult list = Run({"list"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_THAT(list.out, Not(HasSubstr("\nGPIB9")));
  EXPECT_THAT(list.out, Not(HasSubstr("\r")));
  EXPECT_THAT(list.out, HasSubstr(R"(QX\nGPIB9::9::INSTR  fake\r\tx\\y)"));
  const RunResult show = Run({"show", "dmm"});
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_THAT(show.out, HasSubstr(R"("QX\nGPIB9::9::INSTR  fake\r\tx\\y")"));
  // JSON carries the text as it is.
  bool found = false;
  const json items = json::parse(Run({"--json", "list"}).out);
  for (const json& item : items["items"]) {
    if (item["name"] == "GPIB0::5::INSTR") {
      EXPECT_EQ(item["model"], "QX\nGPIB9::9::INSTR  fake\r\tx\\y");
      found = true;
    }
  }
  EXPECT_TRUE(found);

  // Names given on the command line come back in error lines: an escape sequence is shown.
  const RunResult missing = Run({"show", "no\x1b[2Jitem\xc2\x9b"});
  EXPECT_EQ(missing.status, 4);
  EXPECT_THAT(missing.err, HasSubstr(R"(no item named 'no\x1b[2Jitem\u009b')"));
  EXPECT_EQ(missing.err.find('\x1b'), std::string::npos);
  EXPECT_EQ(json::parse(Run({"--json", "show", "no\x1b[2Jitem"}).out)["error"]["what"], "no item named 'no\x1b[2Jitem'");
}

}  // namespace
}  // namespace visasys::testing
