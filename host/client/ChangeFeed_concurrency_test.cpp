// The change feed on a real configuration file in a temporary directory, watched with real
// inotify: changes of other programs (a new file renamed over, a write in place), edits of
// the feed's owner (recorded after their save, and after the feed had read the save already),
// notices, a file that cannot be read or watched; and records from several threads told to
// several subscribers in one order, each once.
#include "host/client/ChangeFeed.h"

#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/testing/FileContents.h"
#include "foundation/testing/TempDir.h"
#include "kit/UniqueFd.h"
#include "kit/testing/ProgramFaults.h"

namespace visasys {
namespace {

using std::chrono::milliseconds;
using Aliases = std::map<std::string, std::string>;  // alias -> resource

constexpr auto kBound = std::chrono::seconds(10);  // only a broken feed waits this long
constexpr milliseconds kGrace(300);

std::string Ini(const Aliases& aliases) {
  std::string text = "[ALIASES]\nNumAliases=" + std::to_string(aliases.size()) + "\n";
  int index = 0;
  for (const auto& [alias, resource] : aliases) {
    text += "Alias" + std::to_string(index++) + "=\"'" + alias + "','" + resource + "'\"\n";
  }
  return text;
}

// "file changed GPIB1::3::INSTR: alias counter", "edit alias GPIB1::3::INSTR", ...
std::string Describe(const ChangeEvent& event) {
  std::string text = SourceWord(event.source);
  if (event.source == ChangeEvent::Source::kProblem) return text + " " + event.problem;
  text += " " + (event.source == ChangeEvent::Source::kEdit ? event.action : event.kind) + " ";
  for (size_t i = 0; i < event.names.size(); ++i) text += (i == 0 ? "" : ",") + event.names[i];
  for (size_t i = 0; i < event.details.size(); ++i) text += (i == 0 ? ": " : "; ") + event.details[i];
  return text;
}

// What a subscriber was told, for the test thread to wait on.
class Told {
 public:
  ChangeFeed::Subscriber Subscriber() {
    return [this](const ChangeEvent& event) {
      const std::lock_guard<std::mutex> hold(mutex_);
      events_.push_back(Describe(event));
      changed_.notify_all();
    };
  }
  // Waits until an event holding `text` was told; every event told so far.
  std::vector<std::string> Until(const std::string& text) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait_for(hold, kBound, [&] {
      return std::any_of(events_.begin(), events_.end(),
                         [&](const std::string& event) { return event.find(text) != std::string::npos; });
    });
    return events_;
  }
  std::vector<std::string> events() {
    const std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

// Reads of the file by another process or thread, seen through an inotify watch of the test's
// own: the feed has read a save once its close after reading is seen.
class ReadsSeen {
 public:
  ReadsSeen(const std::string& directory, std::string name) : name_(std::move(name)) {
    fd_.Reset(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!fd_ || inotify_add_watch(fd_.get(), directory.c_str(), IN_CLOSE_NOWRITE) < 0) {
      ADD_FAILURE() << "inotify on " << directory;
    }
  }
  bool WaitForRead() {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    for (;;) {
      alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
      const ssize_t got = read(fd_.get(), buffer, sizeof buffer);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len != 0 && name_ == event->name) return true;
      }
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd watch{fd_.get(), POLLIN, 0};
      if (left.count() <= 0 || poll(&watch, 1, static_cast<int>(left.count())) <= 0) return false;
    }
  }

 private:
  std::string name_;
  kit::UniqueFd fd_;
};

const Aliases kStart{{"bench", "GPIB0::7::INSTR"}, {"dmm", "GPIB0::5::INSTR"}};
// A change of another program that closes a case: what came before it is all there was (its
// resource sorts last, so a read that finds it with others tells it last).
const Aliases kMarked{{"bench", "GPIB0::7::INSTR"}, {"dmm", "GPIB0::5::INSTR"}, {"marker", "VXI0::30::INSTR"}};
const std::string kMarker = "file changed VXI0::30::INSTR: alias marker";

// The steps of a case drive the fixture: its file and helpers are public.
class ChangeFeedTest : public ::testing::Test {
 public:
  ChangeFeedTest() { zu::testing::WriteFile(path_, Ini(kStart)); }

  void RenameOver(const Aliases& aliases) {
    zu::testing::WriteFile(path_ + ".new", Ini(aliases));
    ASSERT_EQ(rename((path_ + ".new").c_str(), path_.c_str()), 0);
  }
  void InPlace(const Aliases& aliases) { zu::testing::WriteFile(path_, Ini(aliases)); }

  static Aliases counterFor(int n) {
    Aliases aliases = kStart;
    aliases["counter"] = "GPIB1::" + std::to_string(n) + "::INSTR";
    return aliases;
  }

  zu::testing::TempDir dir_;
  const std::string path_ = dir_.File("visaconf.ini");
};

struct Case {
  const char* what;
  // Ends with a change of another program that gives kMarker.
  std::function<void(ChangeFeedTest&, ChangeFeed&, Told&)> steps;
  std::vector<std::string> told;  // before kMarker, in any order
};

TEST_F(ChangeFeedTest, EachChangeIsToldOnceFromWhicheverSourceSawItFirst) {
  const Aliases counter{{"bench", "GPIB0::7::INSTR"}, {"counter", "GPIB1::3::INSTR"}, {"dmm", "GPIB0::5::INSTR"}};
  Aliases counterMarked = counter;
  counterMarked["marker"] = "VXI0::30::INSTR";
  const Aliases dmmMoved{{"bench", "GPIB0::7::INSTR"}, {"dmm", "GPIB0::6::INSTR"}};
  const Aliases dmmMovedCounter{{"bench", "GPIB0::7::INSTR"}, {"counter", "GPIB1::3::INSTR"}, {"dmm", "GPIB0::6::INSTR"}};
  Aliases dmmMovedCounterMarked = dmmMovedCounter;
  dmmMovedCounterMarked["marker"] = "VXI0::30::INSTR";
  const Aliases first{{"bench", "GPIB0::7::INSTR"}, {"dmm", "GPIB0::5::INSTR"}, {"first", "GPIB0::29::INSTR"}};
  const Aliases firstDmm2{{"bench", "GPIB0::7::INSTR"}, {"dmm2", "GPIB0::5::INSTR"}, {"first", "GPIB0::29::INSTR"}};
  Aliases firstDmm2Marked = firstDmm2;
  firstDmm2Marked["marker"] = "VXI0::30::INSTR";

  const Case cases[] = {
      {"another program renames a new file over it",
       [&](ChangeFeedTest& t, ChangeFeed&, Told&) {
         t.RenameOver(counter);
         t.RenameOver(counterMarked);
       },
       {"file changed GPIB1::3::INSTR: alias counter"}},
      {"another program writes it in place",
       [&](ChangeFeedTest& t, ChangeFeed&, Told&) {
         t.InPlace(counter);
         t.InPlace(counterMarked);
       },
       {"file changed GPIB1::3::INSTR: alias counter"}},
      {"an own edit, recorded after its save, is told as the edit alone",
       [&](ChangeFeedTest& t, ChangeFeed& feed, Told&) {
         t.RenameOver(counter);
         feed.RecordEdit("alias", {"gpib1::3::instr"});  // names compare without regard to case
         t.RenameOver(counterMarked);
       },
       {"edit alias gpib1::3::instr"}},
      {"an own edit recorded after the feed read its save is told as the edit alone",
       [&](ChangeFeedTest& t, ChangeFeed& feed, Told&) {
         ReadsSeen reads(t.dir_.path(), "visaconf.ini");
         t.RenameOver(counter);
         ASSERT_TRUE(reads.WaitForRead());
         feed.RecordEdit("alias", {"GPIB1::3::INSTR"});
         t.RenameOver(counterMarked);
       },
       {"edit alias GPIB1::3::INSTR"}},
      {"another program's change saved with an own edit is told beside it",
       [&](ChangeFeedTest& t, ChangeFeed& feed, Told&) {
         t.RenameOver(dmmMoved);
         t.RenameOver(dmmMovedCounter);
         feed.RecordEdit("alias", {"GPIB1::3::INSTR"});
         t.RenameOver(dmmMovedCounterMarked);
       },
       {"edit alias GPIB1::3::INSTR", "file changed GPIB0::6::INSTR: alias dmm, taken from GPIB0::5::INSTR"}},
      {"an own edit that saved nothing leaves no claim on a later change of its resource",
       [&](ChangeFeedTest& t, ChangeFeed& feed, Told& told) {
         feed.RecordEdit("alias", {"GPIB0::5::INSTR"});
         t.RenameOver(first);
         told.Until("GPIB0::29::INSTR");
         t.RenameOver(firstDmm2);
         t.RenameOver(firstDmm2Marked);
       },
       {"edit alias GPIB0::5::INSTR", "file changed GPIB0::29::INSTR: alias first",
        "file changed GPIB0::5::INSTR: alias dmm2 (was dmm)"}},
      {"a notice is told as it came and folds no change of the file",
       [&](ChangeFeedTest& t, ChangeFeed& feed, Told&) {
         feed.RecordNotice(3, {"GPIB1::3::INSTR"});
         t.RenameOver(counter);
         t.RenameOver(counterMarked);
       },
       {"notice changed GPIB1::3::INSTR", "file changed GPIB1::3::INSTR: alias counter"}},
      {"a file that cannot be read is told as a problem, and the next one is read",
       [&](ChangeFeedTest& t, ChangeFeed&, Told& told) {
         ASSERT_EQ(mkdir(t.dir_.File("folder").c_str(), 0700), 0);
         ASSERT_EQ(unlink(t.path_.c_str()), 0);
         ASSERT_EQ(rename(t.dir_.File("folder").c_str(), t.path_.c_str()), 0);
         told.Until("problem");
         ASSERT_EQ(rmdir(t.path_.c_str()), 0);
         t.RenameOver(counterMarked);
       },
       {"problem cannot read " + path_ + ": Is a directory", "file changed GPIB1::3::INSTR: alias counter"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenameOver(kStart);
    Told told;
    {
      ChangeFeed feed(path_, kGrace);
      feed.Subscribe(told.Subscriber());
      c.steps(*this, feed, told);
      told.Until(kMarker);
    }
    std::vector<std::string> events = told.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), kMarker);
    events.pop_back();
    std::vector<std::string> expected = c.told;
    std::sort(events.begin(), events.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(events, expected);
  }
}

// A file that cannot be watched (its directory is missing, or the user's inotify instances
// are used up) leaves the other sources: the feed says why and still tells them.
TEST_F(ChangeFeedTest, AFileThatCannotBeWatchedLeavesNoticesAndEdits) {
  const std::string missing = dir_.File("missing/visaconf.ini");
  const struct {
    const char* what;
    std::string path;
    int inotifyError;  // made to fail inotify_init1 with this; 0: none
    std::string problem;
  } cases[] = {
      {"its directory is missing", missing, 0,
       "watching " + missing + ": inotify on " + dir_.File("missing") + ": No such file or directory"},
      {"inotify refuses", path_, EMFILE, "watching " + path_ + ": inotify: Too many open files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<kit::testing::ProgramFaults> faults;
    if (c.inotifyError != 0) faults.emplace(kit::testing::kCallInotifyInit, 1, c.inotifyError);
    ChangeFeed feed(c.path, kGrace);
    EXPECT_EQ(feed.fileProblem(), c.problem);
    if (faults) {
      EXPECT_EQ(faults->Injected(), 1);
    }
    Told told;
    feed.Subscribe(told.Subscriber());
    feed.RecordNotice(1, {"GPIB1::14::INSTR"});
    feed.RecordEdit("serial", {"ASRL1::INSTR"});
    EXPECT_EQ(told.Until("edit"),
              (std::vector<std::string>{"notice added GPIB1::14::INSTR", "edit serial ASRL1::INSTR"}));
  }
}

// Notices and edits recorded on four threads at once while another program rewrites the
// file: every subscriber is told every one of them once, and all in the same order; one that
// leaves is not called after; the feed stops with records still arriving.
TEST_F(ChangeFeedTest, RecordsFromManyThreadsReachEverySubscriberOnceInOneOrder) {
  constexpr int kThreads = 4, kEach = 50;
  Told first, second, leaving;
  auto feed = std::make_unique<ChangeFeed>(path_, milliseconds(0));
  feed->Subscribe(first.Subscriber());
  feed->Subscribe(second.Subscriber());
  const uint64_t leaver = feed->Subscribe(leaving.Subscriber());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string name = "GPIB" + std::to_string(t) + "::" + std::to_string(i) + "::INSTR";
        if (i % 2 == 0) feed->RecordNotice(1, {name});
        else feed->RecordEdit("alias", {name});
      }
    });
  }
  RenameOver(counterFor(1));
  feed->Unsubscribe(leaver);
  const size_t leftWith = leaving.events().size();
  RenameOver(kMarked);
  for (std::thread& thread : threads) thread.join();
  feed->RecordEdit("done", {"END"});
  // The other program's change is read on the feed's own time and may come after the last
  // edit: wait for both, on a slow machine too.
  for (Told* told : {&first, &second}) {
    told->Until(kMarker);
    told->Until("edit done END");
  }
  EXPECT_EQ(leaving.events().size(), leftWith);
  const std::vector<std::string> told = first.events();
  EXPECT_EQ(second.events(), told);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      const std::string name = "GPIB" + std::to_string(t) + "::" + std::to_string(i) + "::INSTR";
      const std::string event = (i % 2 == 0 ? "notice added " : "edit alias ") + name;
      EXPECT_EQ(std::count(told.begin(), told.end(), event), 1) << event;
    }
  }
  EXPECT_EQ(std::count(told.begin(), told.end(), kMarker), 1);
  // Stopped while another thread still records: the records after the stop are dropped.
  std::thread late([&] {
    for (int i = 0; i < kEach; ++i) feed->RecordNotice(2, {"GPIB9::1::INSTR"});
  });
  feed->Stop();
  late.join();
  feed.reset();
}

}  // namespace
}  // namespace visasys
