// A change while the configuration file's save lock is held where the driver cannot make it
// let go: by another program that stopped (as `flock DIR sleep` holds it), and by a change of
// this process that waits for an instrument. The held change gives up with E_ACCESSDENIED
// and the file as it was; the driver's readers, and other programs' changes, do not wait.
//
// Waits are bounded: what is waited for runs on a thread or in a child and reports through a
// condition or a pipe that is read with a time-out, so that a wait that never ends fails the
// test; the holder is then let go, which ends every wait.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "driver/DriverCalls.h"
#include "driver/DriverTestSupport.h"
#include "driver/PropertyTags.h"
#include "foundation/os/SystemCalls.h"
#include "foundation/text/DirectoryOfPath.h"
#include "foundation/testing/OneShotSignal.h"
#include "foundation/testing/DirectoryLockHolder.h"
#include "foundation/testing/PipeBytes.h"

namespace zu::driver {
namespace {

using zu::testing::ReceiveByte;
using zu::testing::SendByte;

using namespace zu::driver::testing;
namespace os = zu::dsc::os;

constexpr auto kGuard = std::chrono::seconds(60);  // against a hang, not a measure of time

constexpr char kSystem[] = R"(
interfaces: [GPIB0]
resources:
  GPIB0::5::INSTR: {}
)";
constexpr char kConfig[] = "[ALIASES]\nNumAliases=1\nAlias0=\"'dmm','GPIB0::5::INSTR'\"\n";

using Signal = zu::testing::OneShotSignal;

// Runs `work` on a thread of its own; Finished() waits for it within a bound.
class Watched {
 public:
  explicit Watched(std::function<void()> work)
      : thread_([this, work = std::move(work)] {
          work();
          done_.Raise();
        }) {}
  ~Watched() { thread_.join(); }
  bool Finished() { return done_.WaitFor(kGuard); }

 private:
  Signal done_;
  std::thread thread_;
};

// Raised when a saver of this process first tries for the directory lock.
Signal* lockTried = nullptr;
int TellWhenLockIsTried(int fd, int operation) {
  if ((operation & LOCK_EX) != 0 && lockTried != nullptr) lockTried->Raise();
  return os::RealSystemCalls().flock(fd, operation);
}

HRESULT SetAlias(CVisaSysExpertDriver& driver, const wchar_t* name, const wchar_t* alias) {
  int32_t takenOver = 0;
  CzuBStr other;
  return driver.SetItemAlias(name, alias, 0, &takenOver, &other);
}

TEST(CommitWhileFileHeld, AnotherProgramHoldingTheFileRefusesTheChangeAndReadersGoOn) {
  SimulatedSystem system;
  system.Describe(kSystem);
  system.Configure(kConfig);
  const std::string before = system.ConfigText();
  int release = -1;
  const pid_t holder = zu::testing::ForkDirectoryLockHolder(system.configPath(), &release);
  ASSERT_GT(holder, 0);

  Signal tried;
  lockTried = &tried;
  os::SystemCalls calls = os::RealSystemCalls();
  calls.flock = TellWhenLockIsTried;
  os::ScopedSystemCalls seam(calls);
  auto driver = MakeDriver(nullptr);

  HRESULT changed = S_OK;
  Watched writer([&] { changed = SetAlias(*driver, L"GPIB0::5::INSTR", L"scope"); });
  ASSERT_TRUE(tried.WaitFor(kGuard));
  // The writer is waiting for the other program now (or has given up): readers go on.
  std::wstring alias;
  HRESULT listed = E_FAIL;
  HRESULT described = E_FAIL;
  Watched reader([&] {
    alias = driver->GetItemAlias(L"GPIB0::5::INSTR");
    std::vector<std::wstring> names;
    listed = driver->EnumerateItemNames(names);
    TagValues values;
    described = GetItem(*driver, "dmm", &values);
  });
  const bool readerFinished = reader.Finished();
  EXPECT_TRUE(readerFinished) << "a reader waited for another program's hold of the file";
  const bool writerFinished = writer.Finished();
  EXPECT_TRUE(writerFinished) << "the change waited for ever";
  const std::string during = system.ConfigText();
  ASSERT_EQ(::write(release, "g", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  ::close(release);
  if (!readerFinished || !writerFinished) return;  // the threads end now that the hold ended

  EXPECT_EQ(alias, L"dmm");
  EXPECT_EQ(listed, S_OK);
  EXPECT_EQ(described, S_OK);
  EXPECT_EQ(changed, E_ACCESSDENIED);
  EXPECT_EQ(during, before);
  // Once the other program let go, the same change is saved.
  EXPECT_EQ(SetAlias(*driver, L"GPIB0::5::INSTR", L"scope"), S_OK);
  EXPECT_EQ(driver->GetItemAlias(L"GPIB0::5::INSTR"), L"scope");
  lockTried = nullptr;
}

// The instrument a new item's description opens, held in its open until let go.
constexpr char kSlowInstrument[] = "TCPIP0::10.9.9.9::INSTR";
Signal* opening = nullptr;
Signal* letOpen = nullptr;
ViStatus SlowOpen(ViSession rm, const char* name, ViAccessMode mode, uint32_t timeout,
                  ViSession* vi) {
  if (std::string(name) == kSlowInstrument && opening != nullptr) {
    opening->Raise();
    // Longer than the test waits for the other program, so that the open outlasts that wait.
    letOpen->WaitFor(2 * kGuard);
    return VI_ERROR_RSRC_NFOUND;
  }
  return RealDriverCalls().viOpen(rm, name, mode, timeout, vi);
}

TEST(CommitWhileFileHeld, AnInstrumentThatTakesItsTimeToOpenHoldsUpNoOtherProgramsChange) {
  SimulatedSystem system;
  system.Describe(kSystem);
  system.Configure(kConfig);
  // The other program, forked before this process starts any thread: on 'g' it changes an
  // alias through a driver of its own and reports 's' (saved) or 'f'.
  int go[2];
  int report[2];
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    ::close(go[1]);
    ::close(report[0]);
    char c;
    if (::read(go[0], &c, 1) != 1) ::_exit(1);
    HRESULT made = E_FAIL;
    CVisaSysExpertDriver driver(nullptr, &made);
    const bool saved = made == S_OK && SetAlias(driver, L"GPIB0::5::INSTR", L"other") == S_OK;
    if (::write(report[1], saved ? "s" : "f", 1) != 1) ::_exit(1);
    ::_exit(0);
  }
  ::close(go[0]);
  ::close(report[1]);

  Signal opened;
  Signal letGo;
  opening = &opened;
  letOpen = &letGo;
  DriverCalls calls = RealDriverCalls();
  calls.viOpen = SlowOpen;
  ScopedDriverCalls seam(calls);
  auto driver = MakeDriver(nullptr);
  HRESULT created = E_FAIL;
  Watched creator([&] {
    Request request;
    request.Bool(TagIsDevice, true).ULong(TagInterfaceKind, 6).Text(TagIpAddress, "10.9.9.9");
    IvqSysPropertyBag4* item = nullptr;
    created = driver->CreateItem(request.bag(), &item);
    if (item != nullptr) item->Release();
  });
  ASSERT_TRUE(opened.WaitFor(kGuard)) << "the new item was not described";
  // The new item's instrument is being opened: the other program's change goes through.
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  const char answer = ReceiveByte(report[0]);
  letGo.Raise();
  EXPECT_TRUE(creator.Finished());
  EXPECT_EQ(answer, 's') << "the other program's change waited for the instrument's open";
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  ::close(go[1]);
  ::close(report[0]);
  EXPECT_EQ(created, S_OK);
  const IniSections file = ParseIni(system.ConfigText());
  EXPECT_EQ(file.at("TCPIP-RSRCS").at("Name0"), kSlowInstrument);
  opening = nullptr;
  letOpen = nullptr;
}

// Another program that takes no lock edits the file while the driver's save syncs it: the
// change (a rewrite of the table) cannot be made over that edit, so the driver works it out
// anew from the edited file; both the edit and the change are in the file.
std::string editPath;
bool edited = false;
int EditWhileSyncing(int fd) {
  if (!edited) {
    edited = true;
    const std::string next = editPath + ".other";
    FILE* f = std::fopen(next.c_str(), "wb");
    const char text[] =
        "[ALIASES]\nNumAliases=2\nAlias0=\"'dmm','GPIB0::5::INSTR'\"\n"
        "Alias1=\"'scope','TCPIP0::10.0.0.9::inst0::INSTR'\"\n";
    if (f != nullptr) {
      std::fwrite(text, 1, sizeof text - 1, f);
      std::fclose(f);
      std::rename(next.c_str(), editPath.c_str());
    }
  }
  return os::RealSystemCalls().fsync(fd);
}

TEST(CommitWhileFileHeld, AChangeOutrunByAnotherProgramsEditIsMadeAnewOverIt) {
  SimulatedSystem system;
  system.Describe(kSystem);
  system.Configure(kConfig);
  auto driver = MakeDriver(nullptr);
  editPath = system.configPath();
  edited = false;
  os::SystemCalls calls = os::RealSystemCalls();
  calls.fsync = EditWhileSyncing;
  HRESULT changed;
  {
    os::ScopedSystemCalls seam(calls);
    changed = SetAlias(*driver, L"GPIB0::5::INSTR", L"meter");
  }
  ASSERT_TRUE(edited);
  EXPECT_EQ(changed, S_OK);
  const IniSections file = ParseIni(system.ConfigText());
  std::set<std::string> aliases;
  for (const auto& key : file.at("ALIASES")) {
    if (key.first != "NumAliases") aliases.insert(key.second);
  }
  EXPECT_EQ(aliases, (std::set<std::string>{"'meter','GPIB0::5::INSTR'",
                                            "'scope','TCPIP0::10.0.0.9::inst0::INSTR'"}));
}

}  // namespace
}  // namespace zu::driver
