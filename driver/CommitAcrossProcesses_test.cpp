// Several processes committing through drivers of their own to one configuration file, as
// the host, visasys and the VISA library's tools do, while another process reads the raw
// file: every commit that reported success is in the file at the end, every read finds a
// whole file with its old mode, and no temporary file is left.
//
// The test process forks its children before it loads anything that starts a thread.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "config/ini/ProfileDocument.h"
#include "driver/DriverTestSupport.h"

namespace zu::driver {
namespace {

using namespace zu::driver::testing;

constexpr char kSystem[] = R"(
interfaces: [GPIB0]
resources:
  GPIB0::5::INSTR: {}
)";

// The last section is one the plug-in does not know: a save must carry it over, so a file
// that ends with it is whole.
constexpr char kConfig[] =
    "[TCPIP-RSRCS]\n"
    "NumOfResources=1\n"
    "Name0=\"TCPIP0::127.0.0.1::5025::SOCKET\"\n"
    "Enabled0=1\n"
    "Static0=0\n"
    "\n"
    "[ALIASES]\n"
    "NumAliases=1\n"
    "Alias0=\"'dmm','GPIB0::5::INSTR'\"\n"
    "\n"
    "[ZZ-END-OF-FILE]\n"
    "Whole=\"yes\"\n"
    "\n";
constexpr char kEnding[] = "[ZZ-END-OF-FILE]\nWhole=\"yes\"\n\n";
constexpr mode_t kMode = 0640;

std::string AliasOf(int writer, int round) {
  return "w" + std::to_string(writer) + "r" + std::to_string(round);
}
std::string NameOf(int writer, int round) {
  return "ASRL" + std::to_string(1000 * (writer + 1) + round) + "::INSTR";
}

struct Report {
  int32_t writer;
  int32_t round;
};

bool ReadAll(int fd, void* buffer, size_t size) {
  auto* p = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A writer: gives an alias to a resource of its own each round; reports every success.
[[noreturn]] void RunWriter(int writer, int rounds, int report) {
  HRESULT made = E_FAIL;
  CVisaSysExpertDriver driver(nullptr, &made);
  if (made != S_OK) ::_exit(2);
  for (int round = 0; round < rounds; ++round) {
    int32_t takenOver = 0;
    CzuBStr other;
    const HRESULT r = driver.SetItemAlias(zu::dsc::Widen(NameOf(writer, round)).c_str(),
                                          zu::dsc::Widen(AliasOf(writer, round)).c_str(), 0,
                                          &takenOver, &other);
    if (r != S_OK) continue;  // a failure is allowed; a success must last
    const Report done{writer, round};
    if (::write(report, &done, sizeof done) != sizeof done) ::_exit(4);
  }
  ::_exit(0);
}

struct ReaderCounts {
  int64_t reads = 0;
  int64_t notWhole = 0;
  int64_t wrongMode = 0;
};

// The reader: reads the file as a program that takes no lock would, until `stop` closes.
[[noreturn]] void RunReader(const std::string& path, int stop, int report) {
  ReaderCounts counts;
  std::string bytes;
  for (;;) {
    struct pollfd p = {stop, POLLIN, 0};
    if (::poll(&p, 1, 0) != 0) break;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ++counts.reads;
      ++counts.notWhole;  // the file must always be there
      continue;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || (st.st_mode & 07777) != kMode) ++counts.wrongMode;
    bytes.clear();
    char buffer[8192];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    ++counts.reads;
    const std::string ending = kEnding;
    if (bytes.size() < ending.size() ||
        bytes.compare(bytes.size() - ending.size(), ending.size(), ending) != 0 ||
        bytes.compare(0, 14, "[TCPIP-RSRCS]\n") != 0) {
      ++counts.notWhole;
    }
  }
  if (::write(report, &counts, sizeof counts) != sizeof counts) ::_exit(4);
  ::_exit(0);
}

// The aliases the file holds, as "alias=name".
std::set<std::string> AliasesOnDisk(const std::string& path) {
  std::set<std::string> aliases;
  ProfileDocument* doc = ProfileCreate();
  ProfileSetCaseSensitive(doc, 1);
  int32_t section = 0;
  if (ProfileLoad(doc, path.c_str()) == 0) {
    for (int32_t s = 1; s <= ProfileSectionCount(doc); ++s) {
      const char* name = nullptr;
      ProfileSectionNameAt(doc, s, &name);
      if (std::string(name) == "ALIASES") section = s;
    }
  }
  const char* key = nullptr;
  const char* value = nullptr;
  for (int32_t k = 1; section != 0 && ProfileKeyAt(doc, section, k, &key, &value); ++k) {
    const std::string record = value;  // 'alias','name'
    const size_t split = record.find("','");
    if (record.size() > 4 && split != std::string::npos) {
      aliases.insert(record.substr(1, split - 1) + "=" +
                     record.substr(split + 3, record.size() - split - 4));
    }
  }
  ProfileDestroy(doc);
  return aliases;
}

struct Load {
  int writers;
  int rounds;
};

class CommitAcrossProcessesTest : public ::testing::TestWithParam<Load> {};

TEST_P(CommitAcrossProcessesTest, EverySuccessLastsAndEveryReadFindsAWholeFile) {
  const Load load = GetParam();
  SimulatedSystem system;
  system.Describe(kSystem);
  system.Configure(kConfig);
  ASSERT_EQ(::chmod(system.configPath().c_str(), kMode), 0);

  int successes[2];
  int readerStop[2];
  int readerReport[2];
  ASSERT_EQ(::pipe2(successes, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(readerStop, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(readerReport, O_CLOEXEC), 0);

  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    // Only the writers may hold the pipe of successes open: its end is their end.
    ::close(successes[0]);
    ::close(successes[1]);
    ::close(readerStop[1]);
    RunReader(system.configPath(), readerStop[0], readerReport[1]);
  }
  std::vector<pid_t> writers;
  for (int w = 0; w < load.writers; ++w) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(successes[0]);
      ::close(readerStop[1]);
      RunWriter(w, load.rounds, successes[1]);
    }
    writers.push_back(child);
  }
  ::close(successes[1]);
  ::close(readerStop[0]);
  ::close(readerReport[1]);

  // Every writer's successes, until the last writer closed the pipe.
  std::set<std::string> reported;
  Report done;
  while (ReadAll(successes[0], &done, sizeof done)) {
    reported.insert(AliasOf(done.writer, done.round) + "=" + NameOf(done.writer, done.round));
  }
  ::close(successes[0]);
  for (pid_t child : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  }
  ::close(readerStop[1]);
  ReaderCounts counts;
  ASSERT_TRUE(ReadAll(readerReport[0], &counts, sizeof counts));
  ::close(readerReport[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(reader, &status, 0), reader);

  // Commits only fail when the file system refuses; here nothing does.
  EXPECT_EQ(reported.size(), static_cast<size_t>(load.writers * load.rounds));
  const std::set<std::string> onDisk = AliasesOnDisk(system.configPath());
  std::vector<std::string> lost;
  for (const std::string& alias : reported) {
    if (onDisk.count(alias) == 0) lost.push_back(alias);
  }
  EXPECT_TRUE(lost.empty()) << lost.size() << " of " << reported.size()
                            << " reported commits are missing, the first " << lost.front();
  EXPECT_EQ(onDisk.count("dmm=GPIB0::5::INSTR"), 1u) << "an alias no writer touched was lost";
  EXPECT_GT(counts.reads, 0);
  EXPECT_EQ(counts.notWhole, 0) << "of " << counts.reads << " reads";
  EXPECT_EQ(counts.wrongMode, 0) << "of " << counts.reads << " reads";
  struct stat st;
  ASSERT_EQ(::stat(system.configPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, kMode);
  for (const auto& entry : std::filesystem::directory_iterator(system.dir().path())) {
    EXPECT_EQ(entry.path().filename().string().find("TMP"), std::string::npos)
        << entry.path() << " left behind";
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, CommitAcrossProcessesTest,
                         ::testing::Values(Load{2, 300}, Load{4, 200}),
                         [](const ::testing::TestParamInfo<Load>& info) {
                           return std::to_string(info.param.writers) + "WritersOf" +
                                  std::to_string(info.param.rounds);
                         });

}  // namespace
}  // namespace zu::driver
