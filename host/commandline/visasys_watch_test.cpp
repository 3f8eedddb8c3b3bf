// visasys watch as a process, with the VISA configuration file changed beside it by other
// processes: visasys edits, and hand edits that replace the file by rename, write it in place,
// or move it away first as editors do. Each change gives one line, read from the running
// watch; changes of the cache file still come as the expert's notices.
#include <signal.h>
#include <stdio.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/testing/ChildProcess.h"
#include "foundation/testing/FileContents.h"
#include "host/testing/DemoSystem.h"
#include "host/testing/TimeStamps.h"

namespace visasys::testing {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;
using zu::testing::ChildProcess;
using zu::testing::Environment;
using zu::testing::RunResult;
using zu::testing::ReadFile;

const std::string kProgram = VISASYS_PROGRAM;
const std::string kDemo = VISASYS_DEMO_DIR;

bool Watching(const std::string& line) { return line.find("watching for changes") != std::string::npos; }
bool AnyLine(const std::string&) { return true; }

// A notice line without its time stamp.
std::string Untimed(const std::string& line) {
  return TimeStampAt(line, 0) ? "TIME" + line.substr(24) : line;
}

class VisasysWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    watch_ = std::make_unique<ChildProcess>(kProgram, std::vector<std::string>{"watch"}, demo_.environment());
    ASSERT_NE(watch_->ReadLineWhere(2, Watching), "") << "watch did not start";
  }

  // The next `count` lines of the running watch, without time stamps; "" for each that did
  // not come.
  std::vector<std::string> NextLines(size_t count) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i) lines.push_back(Untimed(watch_->ReadLineWhere(1, AnyLine)));
    return lines;
  }

  // Stops the watch; everything it printed, without time stamps.
  std::vector<std::string> Stop() {
    watch_->Signal(SIGINT);
    const RunResult stopped = watch_->Finish();
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_EQ(stopped.err, "visasys: watching for changes (Ctrl-C to stop)\nvisasys: stopped watching (Interrupt)\n");
    std::vector<std::string> lines;
    std::istringstream text(stopped.out);
    for (std::string line; std::getline(text, line);) lines.push_back(Untimed(line));
    return lines;
  }

  std::string Config() { return ReadFile(demo_.ConfigFile()); }

  static std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "the demo's configuration file has no " << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }

  DemoSystem demo_{kDemo};
  std::unique_ptr<ChildProcess> watch_;
};

// Each edit of another visasys process is one line per resource it changed, read from the
// running watch before the next edit starts; the edit of the cache file that closes the run
// comes as the expert's notice alone, and nothing was printed twice.
TEST_F(VisasysWatchTest, EachEditOfAnotherProcessIsReportedOnceByResource) {
  struct Step {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  } steps[] = {
      {{"alias", "GPIB1::3::INSTR", "counter"}, {"TIME  changed  GPIB1::3::INSTR  visaconf.ini: alias counter"}},
      // A take-over changes two resources; the alias that moved is told once.
      {{"alias", "GPIB1::3::INSTR", "bench", "--take-over"},
       {"TIME  changed  GPIB0::7::INSTR  visaconf.ini: alias bench-1 (was bench)",
        "TIME  changed  GPIB1::3::INSTR  visaconf.ini: alias bench, taken from GPIB0::7::INSTR (was counter)"}},
      {{"add", "tcpip", "127.0.0.1", "--port", "5025", "--alias", "lab-sock"},
       {"TIME  added  TCPIP0::127.0.0.1::5025::SOCKET  visaconf.ini: new entry; alias lab-sock"}},
      {{"serial", "psu", "--baud", "19200", "--parity", "even"},
       {"TIME  changed  ASRL1::INSTR  visaconf.ini: serial 19200 baud, parity even (was 9600 baud, parity none)"}},
      {{"serial", "psu", "--stop-bits", "2", "--flow", "xon", "--data-bits", "7"},
       {"TIME  changed  ASRL1::INSTR  visaconf.ini: serial 7 data bits, 2 stop bits, flow control xon (was 8 data "
        "bits, 1 stop bit, flow control none)"}},
      {{"remove", "lab-sock"},
       {"TIME  removed  TCPIP0::127.0.0.1::5025::SOCKET  visaconf.ini: entry removed; alias lab-sock removed"}},
      {{"add", "serial-enet", "ASRL11::INSTR", "portserver-2", "--alias", "oven"},
       {"TIME  added  ASRL11::INSTR  visaconf.ini: new entry; alias oven"}},
      {{"alias", "dmm", "--remove"}, {"TIME  changed  GPIB0::5::INSTR  visaconf.ini: alias dmm removed"}},
  };
  std::vector<std::string> all;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.args[0] + " " + step.args[1]);
    const RunResult edit = demo_.Run(kProgram, step.args);
    ASSERT_EQ(edit.status, 0) << edit.err;
    EXPECT_EQ(NextLines(step.lines.size()), step.lines);
    all.insert(all.end(), step.lines.begin(), step.lines.end());
  }
#ifdef VISASYS_RSRCID_PROGRAM
  // The cache file lies in the same directory: its change is the expert's notice, and no line
  // of the configuration file.
  const RunResult removed = zu::testing::Run(VISASYS_RSRCID_PROGRAM, {"-f", demo_.CacheFile(), "remove", "GPIB0::22::INSTR"}, {});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(NextLines(1), std::vector<std::string>{"TIME  removed  GPIB0::22::INSTR"});
  all.push_back("TIME  removed  GPIB0::22::INSTR");
#endif
  EXPECT_EQ(Stop(), all);
}

// Hand edits: a new file renamed over the old, a write in place, an editor that moves the old
// file away before it writes the new one, and a write that changes nothing the watch reports
// (a comment, an alias the VISA library does not read, a name in other letters): one line
// for each change, none for the rest.
TEST_F(VisasysWatchTest, HandEditsByRenameInPlaceAndMoveAwayAreReportedOnce) {
  const std::string path = demo_.ConfigFile();
  const auto renameOver = [&](const std::string& text) {
    std::ofstream(path + ".new", std::ios::trunc) << text;
    ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
  };
  const auto inPlace = [&](const std::string& text) { std::ofstream(path, std::ios::trunc) << text; };
  const auto moveAwayFirst = [&](const std::string& text) {
    ASSERT_EQ(rename(path.c_str(), (path + "~").c_str()), 0);
    std::ofstream(path, std::ios::trunc) << text;
  };
  struct Step {
    const char* how;
    std::function<void(const std::string&)> write;
    std::string from, to;
    std::vector<std::string> lines;
  } steps[] = {
      {"renamed over", renameOver, "BaudRate1=57600", "BaudRate1=4800",
       {"TIME  changed  ASRL2::INSTR  visaconf.ini: serial 4800 baud (was 57600 baud)"}},
      {"in place", inPlace, "'psu','ASRL1::INSTR'", "'psu2','ASRL1::INSTR'",
       {"TIME  changed  ASRL1::INSTR  visaconf.ini: alias psu2 (was psu)"}},
      {"moved away first", moveAwayFirst, "NumAliases=6\n", "NumAliases=7\nAlias6=\"'counter','GPIB1::3::INSTR'\"\n",
       {"TIME  changed  GPIB1::3::INSTR  visaconf.ini: alias counter"}},
      {"a comment only", inPlace, "[ALIASES]\n", "; edited by hand\n[ALIASES]\n", {}},
      // What the VISA library does not read is no change: an alias beyond NumAliases.
      {"an alias beyond the count", renameOver, "NumAliases=7\n", "NumAliases=7\nAlias7=\"'spare','GPIB1::9::INSTR'\"\n",
       {}},
      // Names compare without regard to case.
      {"a name in other letters", inPlace, "'dmm','GPIB0::5::INSTR'", "'dmm','gpib0::5::instr'", {}},
      // An alias that moved is told once, where it is now; the resource that lost it has no line.
      {"an alias moved", renameOver, "'bench','GPIB0::7::INSTR'", "'bench','GPIB1::9::2::INSTR'",
       {"TIME  changed  GPIB1::9::2::INSTR  visaconf.ini: alias bench, taken from GPIB0::7::INSTR"}},
      {"a device server's name", renameOver, "SystemName2=\"portserver-1\"", "SystemName2=\"portserver-9\"",
       {"TIME  changed  ASRL10::INSTR  visaconf.ini: system name portserver-9 (was portserver-1)"}},
      // A split value (the way long values are written) and an entry taken out by hand.
      {"entry taken out", renameOver,
       "NumOfResources=3\nName0=\"TCPIP0::192.168.10.20::inst0::INSTR\"",
       "NumOfResources=2\nName0 Line0001=\"TCPIP0::192.168.10.\"\nName0 Line0002=\"20::inst0::INSTR\"",
       {"TIME  removed  TCPIP0::192.168.10.99::inst0::INSTR  visaconf.ini: entry removed"}},
  };
  std::vector<std::string> all;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.how);
    step.write(Replaced(Config(), step.from, step.to));
    // A step with no line of its own is checked by the next one's line coming first.
    if (!step.lines.empty()) {
      EXPECT_EQ(NextLines(step.lines.size()), step.lines);
    }
    all.insert(all.end(), step.lines.begin(), step.lines.end());
  }
  EXPECT_EQ(Stop(), all);
}

// With --json a line of the configuration file is an object like the expert's notices, with
// the file and the changes.
TEST_F(VisasysWatchTest, JsonLinesOfTheConfigurationFileNameTheFileAndTheChanges) {
  watch_->Signal(SIGINT);
  watch_->Finish();
  watch_ = std::make_unique<ChildProcess>(kProgram, std::vector<std::string>{"--json", "watch"}, demo_.environment());
  ASSERT_NE(watch_->ReadLineWhere(2, Watching), "");
  const RunResult edit = demo_.Run(kProgram, {"add", "tcpip", "127.0.0.1", "--port", "5025", "--alias", "lab-sock"});
  ASSERT_EQ(edit.status, 0) << edit.err;
  const std::string line = watch_->ReadLineWhere(1, AnyLine);
  ASSERT_NE(line, "");
  const json parsed = json::parse(line);
  EXPECT_EQ(parsed["kind"], "added");
  EXPECT_EQ(parsed["code"], 1);
  EXPECT_EQ(parsed["names"], json({"TCPIP0::127.0.0.1::5025::SOCKET"}));
  EXPECT_EQ(parsed["file"], demo_.ConfigFile());
  EXPECT_EQ(parsed["changes"], json({"new entry", "alias lab-sock"}));
  EXPECT_TRUE(IsTimeStamp(parsed["time"].get<std::string>())) << parsed["time"];
  watch_->Signal(SIGINT);
  EXPECT_EQ(watch_->Finish().status, 0);
}

#ifdef VISASYS_RSRCID_PROGRAM
// A configuration file in a directory that does not exist cannot be watched: watch says so
// and still prints the expert's notices.
TEST_F(VisasysWatchTest, AConfigurationFileThatCannotBeWatchedLeavesTheExpertsNotices) {
  watch_->Signal(SIGINT);
  watch_->Finish();
  Environment environment = demo_.environment();
  environment["SIMVISA_CONFIG_INI"] = demo_.File("missing/visaconf.ini");
  watch_ = std::make_unique<ChildProcess>(kProgram, std::vector<std::string>{"watch"}, environment);
  EXPECT_EQ(watch_->ReadLineWhere(2, AnyLine),
            "visasys: watching " + demo_.File("missing/visaconf.ini") + ": inotify on " + demo_.File("missing") +
                ": No such file or directory; only the expert's notices are watched");
  ASSERT_NE(watch_->ReadLineWhere(2, Watching), "");
  const RunResult removed =
      zu::testing::Run(VISASYS_RSRCID_PROGRAM, {"-f", demo_.CacheFile(), "remove", "GPIB0::22::INSTR"}, {});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(NextLines(1), std::vector<std::string>{"TIME  removed  GPIB0::22::INSTR"});
  watch_->Signal(SIGINT);
  EXPECT_EQ(watch_->Finish().status, 0);
}
#endif

}  // namespace
}  // namespace visasys::testing
