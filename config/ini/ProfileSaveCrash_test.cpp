// Crash safety of saving: a process killed at a random moment while it commits changes in a
// loop, and a power cut at a random system call, always leave a configuration file that
// parses and holds the state before or after one complete commit; every commit that
// reported success survives the power cut.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "config/ini/ProfileDocument.h"
#include "config/ini/ProfileTestSupport.h"
#include "foundation/testing/CommittingChild.h"
#include "foundation/testing/FaultInjection.h"
#include "foundation/testing/TempDir.h"

namespace {

using testsupport::Document;
using testsupport::Dump;
using testsupport::NewDocument;
using zu::testing::CallFaults;
using zu::testing::PowerLoss;

// The document of state `i`: a counter, and a number of aliases and a long value that
// both depend on i, so that a file cut short or mixed from two states shows.
void MakeState(ProfileDocument* doc, uint32_t i) {
  for (const char* section : {"Counter", "ALIASES", "Padding"}) ProfileRemoveSection(doc, section);
  ProfileSetUnsigned(doc, "Counter", "Value", i);
  for (uint32_t k = 0; k <= i % 7; ++k) {
    const std::string key = "Alias" + std::to_string(k);
    const std::string value = "TCPIP0::10.0." + std::to_string(i % 256) + "." + std::to_string(k) +
                              "::inst0::INSTR";
    ProfileSetText(doc, "ALIASES", key.c_str(), value.c_str(), 1, 1);
  }
  ProfileSetText(doc, "Padding", "Text", std::string(100 + (i * 37) % 900, 'a' + i % 26).c_str(),
                 1, 1);
}

std::string StateDump(uint32_t i) {
  Document doc = NewDocument();
  ProfileSetCaseSensitive(doc.get(), 1);
  MakeState(doc.get(), i);
  return Dump(doc.get());
}

// Load, change to state i, save: one commit. Returns the first failure.
int32_t Commit(const std::string& path, uint32_t i) {
  Document doc = NewDocument();
  ProfileSetCaseSensitive(doc.get(), 1);
  const int32_t loaded = ProfileLoad(doc.get(), path.c_str());
  if (loaded != 0) return loaded;
  MakeState(doc.get(), i);
  return ProfileSave(doc.get(), path.c_str());
}

void CreateState(const std::string& path, uint32_t i) {
  Document doc = NewDocument();
  ProfileSetCaseSensitive(doc.get(), 1);
  MakeState(doc.get(), i);
  ASSERT_EQ(ProfileSave(doc.get(), path.c_str()), 0);
}

// The state the file holds, after checking that it is one complete state; -1 if not.
int64_t StateOnDisk(const std::string& path) {
  Document doc = NewDocument();
  ProfileSetCaseSensitive(doc.get(), 1);
  if (ProfileLoad(doc.get(), path.c_str()) != 0) {
    ADD_FAILURE() << "the file does not load";
    return -1;
  }
  uint32_t value = 0;
  if (ProfileGetUnsigned(doc.get(), "Counter", "Value", &value) != 1) {
    ADD_FAILURE() << "no counter in " << Dump(doc.get());
    return -1;
  }
  if (Dump(doc.get()) != StateDump(value)) {
    ADD_FAILURE() << "state " << value << " incomplete: " << Dump(doc.get());
    return -1;
  }
  return value;
}

TEST(ProfileSaveCrashTest, KilledAtRandomMomentsTheFileHoldsOneCompleteState) {
  constexpr int kKills = 200;
  zu::testing::TempDir dir(zu::testing::TempDir::Where::kMemory);
  const std::string path = dir.File("visaconf.ini");
  CreateState(path, 0);
  std::mt19937 random(20261230);
  uint32_t state = 0;
  int killedMidway = 0;
  int progress = 0;
  int waitedForReport = 0;
  const zu::testing::CommittingChild committer{
      {}, [&path](uint32_t i) { return Commit(path, i) == 0; }};
  for (int kill = 0; kill < kKills; ++kill) {
    // Let it commit a few times, then kill it somewhere in the next commits.
    const int wait = static_cast<int>(random() % 3);
    waitedForReport += wait > 0 ? 1 : 0;
    const long delay = static_cast<long>(random() % 400);
    const zu::testing::KilledChild killed =
        zu::testing::KillCommittingChild(committer, state, wait, delay);
    const uint32_t committed = killed.lastReported;
    ASSERT_TRUE(killed.killedBySignal) << "the child stopped by itself with " << killed.exitStatus;

    const int64_t onDisk = StateOnDisk(path);
    ASSERT_TRUE(onDisk == committed || onDisk == committed + 1)
        << "kill " << kill << ": last reported commit " << committed << ", file holds " << onDisk;
    if (onDisk == committed + 1) ++killedMidway;
    progress += (onDisk > state) ? 1 : 0;
    state = static_cast<uint32_t>(onDisk);
  }
  // The next save clears a temporary file a kill may have left.
  ASSERT_EQ(Commit(path, state + 1), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.File("visaconf.TMP")));
  EXPECT_EQ(StateOnDisk(path), state + 1);
  // Kills that waited for a report come after at least one commit.
  EXPECT_GE(progress, waitedForReport);
  RecordProperty("killsAfterProgress", progress);
  RecordProperty("killsAfterRenameBeforeReport", killedMidway);
}

TEST(ProfileSaveCrashTest, PowerCutAtAnyCallKeepsEveryReportedCommit) {
  constexpr int kTrials = 150;
  constexpr uint32_t kCommits = 5;
  std::mt19937 random(4711);
  int cutsDuringCommits = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    zu::testing::TempDir dir(zu::testing::TempDir::Where::kMemory);
    const std::string path = dir.File("visaconf.ini");
    CreateState(path, 0);
    PowerLoss power(dir.path());
    const long cutAt = 1 + static_cast<long>(random() % 130);
    uint32_t lastReported = 0;
    {
      CallFaults cut(zu::testing::kAllFileCalls, cutAt, EIO,
                     CallFaults::Mode::kThatCallAndAllAfter);
      for (uint32_t i = 1; i <= kCommits; ++i) {
        if (Commit(path, i) != 0) break;
        lastReported = i;
      }
      if (cut.Injected() > 0) ++cutsDuringCommits;
    }
    power.DropUnsyncedData();
    SCOPED_TRACE("cut at call " + std::to_string(cutAt));
    const int64_t onDisk = StateOnDisk(path);
    ASSERT_TRUE(onDisk == lastReported || (onDisk == lastReported + 1 && lastReported < kCommits))
        << "last reported commit " << lastReported << ", after the cut the file holds " << onDisk;
    // Work goes on after the cut.
    ASSERT_EQ(Commit(path, 100), 0);
    EXPECT_EQ(StateOnDisk(path), 100);
  }
  EXPECT_GT(cutsDuringCommits, kTrials / 2);
}

}  // namespace
