// Committing through the driver while the file system fails, crashes or loses power.
//
// For an alias change, a resource creation and a deletion: every call of the commit, in
// turn, fails with ENOSPC, EIO or EACCES; at every step the configuration file is the old or
// the new one, complete, no temporary file is left, the driver's table answers as the file
// does, and S_OK means the new file. A child process committing alias changes, or creations
// and deletions, in a loop is killed 200 times, and power is cut at random calls: the file
// always holds the state before or after one commit, and every commit that returned S_OK
// survives.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "config/ini/ProfileDocument.h"
#include "driver/DriverTestSupport.h"
#include "driver/PropertyTags.h"
#include "foundation/testing/CommittingChild.h"
#include "foundation/testing/FaultInjection.h"

namespace zu::driver {
namespace {

using namespace zu::driver::testing;
using zu::testing::CallFaults;
using zu::testing::PowerLoss;

constexpr char kSystem[] = R"(
interfaces: [GPIB0]
resources:
  GPIB0::5::INSTR: {}
  ASRL1::INSTR: {}
)";

// Gives each operation something to work on: the alias dmm to replace, a configured socket to
// delete, and no ASRL7, so that it can be created.
constexpr char kConfig[] =
    "[TCPIP-RSRCS]\n"
    "NumOfResources=1\n"
    "Name0=\"TCPIP0::127.0.0.1::5025::SOCKET\"\n"
    "Enabled0=1\n"
    "Static0=0\n"
    "\n"
    "[ALIASES]\n"
    "NumAliases=2\n"
    "Alias0=\"'dmm','GPIB0::5::INSTR'\"\n"
    "Alias1=\"'sock','TCPIP0::127.0.0.1::5025::SOCKET'\"\n";

// Names whose aliases tell the table's state.
const char* const kProbes[] = {"GPIB0::5::INSTR", "TCPIP0::127.0.0.1::5025::SOCKET",
                               "ASRL7::INSTR", "dmm", "sock", "port7", "scope2"};

// One commit under test; the name becomes part of the test's name.
struct Operation {
  const char* name;
  std::function<HRESULT(CVisaSysExpertDriver&)> run;
};

HRESULT ChangeAlias(CVisaSysExpertDriver& driver) {
  int32_t takenOver = 0;
  CzuBStr other;
  return driver.SetItemAlias(L"GPIB0::5::INSTR", L"scope2", 0, &takenOver, &other);
}

// ASRL7 is not among the resources of kSystem, so this adds a resource. The request and the item
// are released here whatever CreateItem returned.
HRESULT CreateSerialPort(CVisaSysExpertDriver& driver) {
  CvqDynamicPropertyBag* request = zu::objmodel::CreatePropertyBag();
  request->SetULong(TagInterfaceKind, kInterfaceKindSerial);
  request->SetString(TagResourceName, L"ASRL7::INSTR");
  request->SetString(TagPortName, L"devsrv7");
  request->SetString(TagAlias, L"port7");
  IvqSysPropertyBag4* item = nullptr;
  const HRESULT result = driver.CreateItem(request, &item);
  if (item != nullptr) item->Release();
  request->Release();
  return result;
}

HRESULT DeleteSocket(CVisaSysExpertDriver& driver) {
  return driver.DeleteItem(L"TCPIP0::127.0.0.1::5025::SOCKET", 0);
}

const Operation kOperations[] = {
    {"AliasChange", ChangeAlias},
    {"Creation", CreateSerialPort},
    {"Deletion", DeleteSocket},
};

// Joins the answers to all probes into one text, so that two driver states compare with a single
// equality. With kConfig it begins with GPIB0::5::INSTR=dmm;.
std::string Answers(CVisaSysExpertDriver& driver) {
  std::string out;
  for (const char* probe : kProbes) {
    out += std::string(probe) + "=" + zu::dsc::Narrow(driver.GetItemAlias(zu::dsc::Widen(probe).c_str())) + ";";
  }
  return out;
}

std::set<std::string> Names(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Returns the names and not a count, so that a failed comparison with the empty set shows which
// files were left.
std::set<std::string> Temporaries(const std::string& directory) {
  std::set<std::string> found;
  for (const std::string& name : Names(directory)) {
    if (name.find("TMP") != std::string::npos) found.insert(name);
  }
  return found;
}

// One kind of failure: the errno value to inject and the group of calls it may strike.
struct FaultCase {
  const char* name;
  int error;
  uint32_t kinds;
};

// GoogleTest finds these by argument-dependent lookup; without them it would print the parameters
// as raw bytes.
void PrintTo(const Operation& operation, std::ostream* out) { *out << operation.name; }
void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name; }

class DriverCommitFaultTest
    : public ::testing::TestWithParam<std::tuple<Operation, FaultCase>> {};

// Runs the operation once without faults to learn the new file and the new answers. Then it
// repeats the operation from the same start, failing call 1, call 2 and so on, until a run has
// fewer calls than the number to fail. If a commit makes 12 calls, runs 1 to 12 are faulted and
// run 13 completes untouched and ends the loop.
TEST_P(DriverCommitFaultTest, EveryFailingCallLeavesTheOldOrTheNewConfiguration) {
  const Operation& operation = std::get<0>(GetParam());
  const FaultCase& fault = std::get<1>(GetParam());

  std::string expected;
  std::string expectedAnswers;
  {
    // Starts from the same description and file as the faulted runs, so the whole text of the file
    // can be compared later.
    SimulatedSystem reference;
    reference.Describe(kSystem);
    reference.Configure(kConfig);
    RecordingSink sink;
    auto driver = MakeDriver(&sink);
    ASSERT_EQ(operation.run(*driver), S_OK);
    expected = reference.ConfigText();
    expectedAnswers = Answers(*driver);
  }
  // If the operation changed nothing, old and new could not be told apart and the checks below
  // would prove nothing.
  ASSERT_NE(expected, kConfig);

  SimulatedSystem system;
  system.Describe(kSystem);
  int failuresWithTheNewFile = 0;
  long injectedRuns = 0;
  for (long n = 1;; ++n) {
    ASSERT_LT(n, 1000) << "the commit never completed";
    // Each round starts from the old file and a new driver, so nothing is carried over from the
    // fault before.
    system.Configure(kConfig);
    RecordingSink sink;
    auto driver = MakeDriver(&sink);
    // Asked before the faults are armed, so this reading cannot be struck and the count covers the
    // operation alone.
    const std::string oldAnswers = Answers(*driver);
    HRESULT result;
    long injected;
    long calls;
    {
      // Lives only for the operation: the checks after this block read files too and must not meet
      // the fault.
      CallFaults faults(fault.kinds, n, fault.error);
      result = operation.run(*driver);
      injected = faults.Injected();
      calls = faults.Calls();
    }
    SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls) + ", result 0x" +
                 [](HRESULT r) { char b[16]; std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(r)); return std::string(b); }(result));
    const std::string after = system.ConfigText();
    // Compares the whole text, so a file that is cut short or mixes both states matches neither
    // side.
    EXPECT_TRUE(after == kConfig || after == expected) << after;
    EXPECT_EQ(Temporaries(system.dir().path()), std::set<std::string>{});

    // The driver answers as the file is: as a driver that reads it afresh does.
    const std::string answers = Answers(*driver);
    {
      RecordingSink freshSink;
      auto fresh = MakeDriver(&freshSink);
      EXPECT_EQ(answers, Answers(*fresh));
    }
    if (result == S_OK) {
      EXPECT_EQ(after, expected);
      EXPECT_EQ(answers, expectedAnswers);
    } else {
      // An error is acceptable only if a call was really made to fail; this also makes the last,
      // untouched run succeed.
      EXPECT_GT(injected, 0) << "failure without a fault";
      EXPECT_TRUE(result == E_FAIL || result == E_ACCESSDENIED) << std::hex << result;
      // A failure reported although the new file is in place is allowed. It is counted and
      // recorded as a test property.
      if (after == expected) ++failuresWithTheNewFile;
      if (after == kConfig) {
        EXPECT_EQ(answers, oldAnswers);
      }
    }
    if (injected > 0) ++injectedRuns;
    // The call to be failed was never reached, so every position has had its turn.
    if (calls < n) break;
  }
  // Guards against a test that passes because its faults hardly ever strike.
  EXPECT_GT(injectedRuns, 3);
  RecordProperty("failuresReportedWithTheNewFileInPlace", failuresWithTheNewFile);
}

// Three operations with three faults give nine tests. ENOSPC goes to mutating calls alone, the
// other two errors to all file calls.
INSTANTIATE_TEST_SUITE_P(
    Table, DriverCommitFaultTest,
    ::testing::Combine(::testing::ValuesIn(kOperations),
                       ::testing::Values(FaultCase{"NoSpace", ENOSPC, zu::testing::kMutatingCalls},
                                         FaultCase{"IoError", EIO, zu::testing::kAllFileCalls},
                                         FaultCase{"AccessRefused", EACCES,
                                                   zu::testing::kAllFileCalls})),
    [](const ::testing::TestParamInfo<std::tuple<Operation, FaultCase>>& info) {
      // GoogleTest accepts only letters, digits and underscores here, so the names in both tables
      // must keep to them. An example is AliasChangeNoSpace.
      return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

// The parents of the crash tests read the file with the INI engine alone and never load a
// driver, so that their children fork from a process without threads.
class Document {
 public:
  // The case rule is set before the load, so that it already holds for it. A failed load does not
  // throw; callers must ask loaded().
  explicit Document(const std::string& path) : doc_(ProfileCreate()) {
    ProfileSetCaseSensitive(doc_, 1);
    loaded_ = ProfileLoad(doc_, path.c_str()) == 0;
  }
  ~Document() { ProfileDestroy(doc_); }
  // A copy would destroy the same document a second time.
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  bool loaded() const { return loaded_; }
  // The texts of Prefix0 .. Prefix<count-1>; "<missing>" for a record that is not there.
  std::vector<std::string> Records(const char* section, const char* countKey,
                                   const char* prefix) const {
    std::vector<std::string> records;
    uint32_t count = 0;
    // Without a readable count the list is empty, the same answer as for a count of zero.
    if (ProfileGetUnsigned(doc_, section, countKey, &count) != 1) return records;
    for (uint32_t i = 0; i < count; ++i) {
      const char* text = nullptr;
      const std::string key = prefix + std::to_string(i);
      records.push_back(ProfileGetText(doc_, section, key.c_str(), &text) == 1 ? text
                                                                               : "<missing>");
    }
    return records;
  }

 private:
  ProfileDocument* doc_;
  bool loaded_ = false;
};

// A sequence of commits through the driver: Run performs commit number k (from 1), Expected
// names the state after k commits (0: the file as written by kConfig), OnDisk the state the
// file holds.
struct CommitSequence {
  const char* name;
  HRESULT (*Run)(CVisaSysExpertDriver& driver, uint32_t k);
  // Neighbouring states must differ, because the crash tests tell commit k from commit k + 1 by
  // this text alone.
  std::string (*Expected)(uint32_t k);
  std::string (*OnDisk)(const std::string& path);
};

// Every k gives a new alias, so each commit really changes the file.
HRESULT RenameAlias(CVisaSysExpertDriver& driver, uint32_t k) {
  int32_t takenOver = 0;
  CzuBStr other;
  return driver.SetItemAlias(L"GPIB0::5::INSTR", (L"a" + std::to_wstring(k)).c_str(), 0,
                             &takenOver, &other);
}
std::string AliasAfter(uint32_t k) { return k == 0 ? "dmm" : "a" + std::to_string(k); }
std::string AliasOnDisk(const std::string& path) {
  Document doc(path);
  // Markers in angle brackets equal no expected state, so an unreadable file or a lost alias fails
  // the comparison.
  if (!doc.loaded()) return "<unreadable>";
  std::string alias = "<none>";
  for (const std::string& record : doc.Records("ALIASES", "NumAliases", "Alias")) {
    // In the record 'dmm','GPIB0::5::INSTR' the match lies at 4, so three characters from position
    // 1 give dmm.
    const size_t at = record.find("','GPIB0::5::INSTR'");
    if (at != std::string::npos && !record.empty() && record[0] == '\'') {
      alias = record.substr(1, at - 1);
    }
  }
  return alias;
}

// Odd commits create serial port ASRL<10+n>::INSTR on a device server, even ones delete it.
std::wstring PortOf(uint32_t k) { return L"ASRL" + std::to_wstring(10 + (k + 1) / 2) + L"::INSTR"; }
// Commits must run in order without gaps, as each even one deletes what the odd one before it
// created. Commits 1 and 2 both work on ASRL11, since (1+1)/2 and (2+1)/2 are both 1; commit 3
// goes on with ASRL12.
HRESULT CreateOrDelete(CVisaSysExpertDriver& driver, uint32_t k) {
  if (k % 2 == 0) return driver.DeleteItem(PortOf(k).c_str(), 0);
  CvqDynamicPropertyBag* request = zu::objmodel::CreatePropertyBag();
  request->SetULong(TagInterfaceKind, kInterfaceKindSerial);
  request->SetString(TagResourceName, PortOf(k).c_str());
  request->SetString(TagPortName, (L"devsrv" + std::to_wstring(k)).c_str());
  IvqSysPropertyBag4* item = nullptr;
  const HRESULT result = driver.CreateItem(request, &item);
  if (item != nullptr) item->Release();
  request->Release();
  return result;
}
// After an even number of commits no port is left; after commit 3 the text is ASRL12::INSTR; with
// the semicolon that PortsOnDisk also appends.
std::string PortsAfter(uint32_t k) {
  return k % 2 == 0 ? "" : zu::dsc::Narrow(PortOf(k)) + ";";
}
std::string PortsOnDisk(const std::string& path) {
  Document doc(path);
  if (!doc.loaded()) return "<unreadable>";
  std::string ports;
  for (const std::string& name : doc.Records("ASRL-RSRC-ALIAS", "NumOfResources", "Name")) {
    ports += name + ";";
  }
  // The configured socket of kConfig stays through every commit.
  if (doc.Records("TCPIP-RSRCS", "NumOfResources", "Name").size() != 1) ports += "<socket lost>";
  return ports;
}

const CommitSequence kSequences[] = {
    {"AliasChanges", RenameAlias, AliasAfter, AliasOnDisk},
    {"CreationsAndDeletions", CreateOrDelete, PortsAfter, PortsOnDisk},
};

void PrintTo(const CommitSequence& sequence, std::ostream* out) { *out << sequence.name; }

class DriverCommitCrashTest : public ::testing::TestWithParam<CommitSequence> {};

// One configuration file lives through all kills, and state counts the commits it holds. Each
// child starts from that number, is killed, and the file must then show the last reported commit
// or the one after it.
TEST_P(DriverCommitCrashTest, KilledAtRandomMomentsTheFileHoldsOneCompleteState) {
  const CommitSequence& sequence = GetParam();
  constexpr int kKills = 200;
  SimulatedSystem system;
  system.Describe(kSystem);
  system.Configure(kConfig);
  // A fixed seed draws the same waits and delays in every run, though the exact moment of a kill
  // still varies.
  std::mt19937 random(1230);
  uint32_t state = 0;
  int progress = 0;
  int waitedForReport = 0;
  std::unique_ptr<CVisaSysExpertDriver> driver;  // the child's own
  // The first function prepares the child by making its driver, the second performs commit k. Only
  // S_OK counts as a commit.
  const zu::testing::CommittingChild committer{
      [&driver] {
        HRESULT made = E_FAIL;
        driver = std::make_unique<CVisaSysExpertDriver>(nullptr, &made);
        return made == S_OK;
      },
      [&driver, &sequence](uint32_t k) { return sequence.Run(*driver, k) == S_OK; }};
  for (int kill = 0; kill < kKills; ++kill) {
    // With 0 the kill waits for no report and may come before any commit, so such rounds are left
    // out of waitedForReport.
    const int wait = static_cast<int>(random() % 3);
    waitedForReport += wait > 0 ? 1 : 0;
    const long delay = static_cast<long>(random() % 1000);
    const zu::testing::KilledChild killed =
        zu::testing::KillCommittingChild(committer, state, wait, delay);
    uint32_t committed = killed.lastReported;
    ASSERT_TRUE(killed.killedBySignal) << "the child stopped by itself with " << killed.exitStatus;

    const std::string onDisk = sequence.OnDisk(system.configPath());
    // The child can die after the new file is in place but before its report, hence the second
    // allowed state.
    ASSERT_TRUE(onDisk == sequence.Expected(committed) || onDisk == sequence.Expected(committed + 1))
        << "kill " << kill << ": last reported commit " << committed << ", file holds " << onDisk;
    // Takes over a commit that was made but not reported: with 7 reported and a8 in the file, the
    // next child starts from 8. Without this the numbering would fall behind the file.
    if (onDisk != sequence.Expected(committed)) ++committed;
    progress += committed > state ? 1 : 0;
    state = committed;
  }
  // Each round that waited for a report must have moved the state forward; otherwise the children
  // were killed without committing.
  EXPECT_GE(progress, waitedForReport);
}

// Each trial has a system of its own and tries four commits. From a random call on, all file calls
// fail, then the data that was never synced is dropped, and the file is judged by the last commit
// that returned S_OK.
TEST_P(DriverCommitCrashTest, PowerCutAtAnyCallKeepsEveryReportedCommit) {
  const CommitSequence& sequence = GetParam();
  constexpr int kTrials = 60;
  constexpr uint32_t kCommits = 4;
  std::mt19937 random(77);
  int cutsDuringCommits = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    SimulatedSystem system;
    system.Describe(kSystem);
    system.Configure(kConfig);
    // Lies between 1 and 150. A cut beyond the calls of the four commits never strikes, which the
    // count at the end allows for.
    const long cutAt = 1 + static_cast<long>(random() % 150);
    uint32_t lastReported = 0;
    {
      PowerLoss power(system.dir().path());
      {
        RecordingSink sink;
        auto driver = MakeDriver(&sink);
        // Armed after the driver is made, so the count begins with the first commit. Failing all
        // later calls as well keeps the driver from tidying up after the cut, as a real loss of
        // power would.
        CallFaults cut(zu::testing::kAllFileCalls, cutAt, EIO,
                       CallFaults::Mode::kThatCallAndAllAfter);
        for (uint32_t k = 1; k <= kCommits; ++k) {
          // Stops at the first failure, so lastReported is the end of an unbroken row of
          // successes.
          if (sequence.Run(*driver, k) != S_OK) break;
          lastReported = k;
        }
        if (cut.Injected() > 0) ++cutsDuringCommits;
      }
      // Comes after the inner block, when the driver and the failing calls are gone, so dropping
      // the data is not itself struck.
      power.DropUnsyncedData();
    }
    SCOPED_TRACE("cut at call " + std::to_string(cutAt));
    const std::string onDisk = sequence.OnDisk(system.configPath());
    // The interrupted commit may have reached the file. After the fourth success no further commit
    // was tried, so only the exact state is accepted.
    ASSERT_TRUE(onDisk == sequence.Expected(lastReported) ||
                (onDisk == sequence.Expected(lastReported + 1) && lastReported < kCommits))
        << "last reported commit " << lastReported << ", after the cut the file holds " << onDisk;
    // A driver started after the cut reads the file and can commit again.
    RecordingSink sink;
    auto driver = MakeDriver(&sink);
    // Neither sequence uses the alias scope2, so this is a real change that has to be saved.
    EXPECT_EQ(ChangeAlias(*driver), S_OK);
  }
  // More than 30 of the 60 cuts must strike within the commits, or the trials would mostly test
  // undisturbed runs.
  EXPECT_GT(cutsDuringCommits, kTrials / 2);
}

INSTANTIATE_TEST_SUITE_P(Sequences, DriverCommitCrashTest, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<CommitSequence>& info) {
                           // Becomes part of the test's name, so it must be unique among the
                           // sequences.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zu::driver
