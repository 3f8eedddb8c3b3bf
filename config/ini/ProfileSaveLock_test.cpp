// Saving one file from several processes, through symbolic links, over leftovers, and where
// the owner of the old file cannot be given away.
//
// The processes are real: each saver is a child forked from a test process that runs no
// other thread, and the children report through pipes what they did and when.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "config/ini/ProfileDocument.h"
#include "config/ini/ProfileSaveLock.h"
#include "config/ini/ProfileTestSupport.h"
#include "foundation/os/SystemCalls.h"
#include "foundation/testing/FileContents.h"
#include "foundation/testing/TempDir.h"
#include "foundation/text/DirectoryOfPath.h"
#include "foundation/testing/PipeBytes.h"

namespace {

using zu::testing::ReceiveByte;
using zu::testing::SendByte;

using testsupport::Document;
using testsupport::NewDocument;
namespace os = zu::dsc::os;

std::string Read(const std::string& path) { return zu::testing::ReadFileOr(path, "<none>"); }

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

Document DocumentSaying(const char* text) {
  Document doc = NewDocument();
  ProfileSetCaseSensitive(doc.get(), 1);
  EXPECT_EQ(ProfileSetText(doc.get(), "ALIASES", "Alias0", text, 1, 1), 1);
  return doc;
}

std::string FileSaying(const char* text) {
  // As the engine's default options write it.
  return std::string("[ALIASES]\nAlias0 = \"") + text + "\"\n\n";
}

int ExitStatusOf(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The hooks of a saver child: it reports on `report` and waits on `go`.
struct ChildPipes {
  int report = -1;
  int go = -1;
};
ChildPipes childPipes;

// Saver A: after it has opened its temporary file it says 'o' and waits for 'g'.
int OpenThenWait(const char* path, int flags, mode_t mode) {
  const int fd = os::RealSystemCalls().open(path, flags, mode);
  const size_t n = std::strlen(path);
  if (fd >= 0 && n > 4 && std::strcmp(path + n - 4, ".TMP") == 0) {
    SendByte(childPipes.report, 'o');
    char go = 0;
    if (::read(childPipes.go, &go, 1) != 1 || go != 'g') ::_exit(91);
  }
  return fd;
}

// Saver B: the first time it finds the lock taken it says 'w' and waits for 'g' before it
// tries again, so that the other saver's whole save falls within its wait.
int SayWhenLockIsTaken(int fd, int operation) {
  static bool told = false;
  const int r = os::RealSystemCalls().flock(fd, operation);
  if (r != 0 && errno == EWOULDBLOCK && (operation & LOCK_EX) != 0 && !told) {
    told = true;
    SendByte(childPipes.report, 'w');
    char go = 0;
    if (::read(childPipes.go, &go, 1) != 1 || go != 'g') ::_exit(92);
    errno = EWOULDBLOCK;
  }
  return r;
}

// Forks a child that saves `text` to `path` through `calls` and then says 's' (saved) or
// 'f' (failed), and exits 0 on success.
pid_t ForkSaver(const std::string& path, const char* text, const os::SystemCalls& calls,
                int* report, int* go) {
  int up[2];
  int down[2];
  if (::pipe2(up, O_CLOEXEC) != 0 || ::pipe2(down, O_CLOEXEC) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(up[0]);
    ::close(down[1]);
    childPipes = {up[1], down[0]};
    Document doc = DocumentSaying(text);
    int32_t r;
    {
      os::ScopedSystemCalls scope(calls);
      r = ProfileSave(doc.get(), path.c_str());
    }
    SendByte(up[1], r == 0 ? 's' : 'f');
    ::_exit(r == 0 ? 0 : 1);
  }
  ::close(up[1]);
  ::close(down[0]);
  *report = up[0];
  *go = down[1];
  return child;
}

TEST(ProfileSaveAcrossProcesses, ASaverWaitsWhileAnotherIsBetweenItsOpenAndItsRename) {
  zu::testing::TempDir dir;
  const std::string path = dir.Write("visaconf.ini", FileSaying("old"));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

  os::SystemCalls holdAfterOpen = os::RealSystemCalls();
  holdAfterOpen.open = OpenThenWait;
  os::SystemCalls sayWhenWaiting = os::RealSystemCalls();
  sayWhenWaiting.flock = SayWhenLockIsTaken;

  int reportA, goA, reportB, goB;
  const pid_t a = ForkSaver(path, "from A", holdAfterOpen, &reportA, &goA);
  ASSERT_GT(a, 0);
  ASSERT_EQ(ReceiveByte(reportA), 'o') << "saver A never opened its temporary file";
  const pid_t b = ForkSaver(path, "from B", sayWhenWaiting, &reportB, &goB);
  ASSERT_GT(b, 0);
  // B must wait for A; had it saved now, A would rename a file that is not its own.
  const char first = ReceiveByte(reportB);
  EXPECT_EQ(first, 'w') << "saver B did not wait for saver A (it said '" << first << "')";
  EXPECT_EQ(Read(path), FileSaying("old"));
  SendByte(goA, 'g');
  EXPECT_EQ(ReceiveByte(reportA), 's');
  EXPECT_EQ(ExitStatusOf(a), 0);
  SendByte(goB, 'g');
  EXPECT_EQ(ReceiveByte(reportB), 's');
  EXPECT_EQ(ExitStatusOf(b), 0);
  for (int fd : {reportA, goA, reportB, goB}) ::close(fd);

  EXPECT_EQ(Read(path), FileSaying("from B"));
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_FALSE(Exists(dir.File("visaconf.TMP")));
}

// Whether a process other than this one could take the save lock of `path` right now.
bool AnotherProcessCouldLock(const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(zu::text::DirectoryOfPath(path).c_str(), O_RDONLY | O_DIRECTORY);
    ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  return ExitStatusOf(child) == 0;
}

TEST(ProfileSaveAcrossProcesses, TheHolderMayLockAgainAndOthersWaitUntilTheLastRelease) {
  zu::testing::TempDir dir;
  const std::string path = dir.Write("visaconf.ini", FileSaying("old"));
  const std::string link = dir.File("link.ini");
  ASSERT_EQ(::symlink("visaconf.ini", link.c_str()), 0);
  {
    ProfileSaveLock outer;
    ASSERT_EQ(outer.Acquire(path.c_str()), 0);
    EXPECT_FALSE(AnotherProcessCouldLock(path));
    {
      // The same thread, through a link to the same file, and a save inside: no wait.
      ProfileSaveLock inner;
      ASSERT_EQ(inner.Acquire(link.c_str()), 0);
      Document doc = DocumentSaying("inside");
      EXPECT_EQ(ProfileSave(doc.get(), path.c_str()), 0);
    }
    EXPECT_FALSE(AnotherProcessCouldLock(path)) << "released while the outer hold lasts";
  }
  EXPECT_TRUE(AnotherProcessCouldLock(path));
  EXPECT_EQ(Read(path), FileSaying("inside"));
}

struct LinkCase {
  const char* name;
  // Makes the links in `dir`; returns the path to save to and sets the file it must change.
  std::string (*make)(const zu::testing::TempDir& dir, std::string* target);
};

std::string AbsoluteLink(const zu::testing::TempDir& dir, std::string* target) {
  ::mkdir(dir.File("persist").c_str(), 0755);
  *target = dir.Write("persist/visaconf.ini", FileSaying("old"));
  EXPECT_EQ(::symlink(target->c_str(), dir.File("visaconf.ini").c_str()), 0);
  return dir.File("visaconf.ini");
}

std::string RelativeLink(const zu::testing::TempDir& dir, std::string* target) {
  ::mkdir(dir.File("persist").c_str(), 0755);
  *target = dir.Write("persist/real.ini", FileSaying("old"));
  EXPECT_EQ(::symlink("persist/real.ini", dir.File("visaconf.ini").c_str()), 0);
  return dir.File("visaconf.ini");
}

std::string ChainOfLinks(const zu::testing::TempDir& dir, std::string* target) {
  ::mkdir(dir.File("a").c_str(), 0755);
  ::mkdir(dir.File("b").c_str(), 0755);
  *target = dir.Write("b/visaconf.ini", FileSaying("old"));
  EXPECT_EQ(::symlink("../b/visaconf.ini", dir.File("a/middle.ini").c_str()), 0);
  EXPECT_EQ(::symlink("a/middle.ini", dir.File("visaconf.ini").c_str()), 0);
  return dir.File("visaconf.ini");
}

std::string DanglingLink(const zu::testing::TempDir& dir, std::string* target) {
  ::mkdir(dir.File("persist").c_str(), 0755);
  *target = dir.File("persist/visaconf.ini");
  EXPECT_EQ(::symlink("persist/visaconf.ini", dir.File("visaconf.ini").c_str()), 0);
  return dir.File("visaconf.ini");
}

class ProfileSaveThroughLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ProfileSaveThroughLinkTest, TheLinkStaysAndTheFileItNamesIsReplaced) {
  zu::testing::TempDir dir;
  std::string target;
  const std::string path = GetParam().make(dir, &target);
  if (Exists(target)) {
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
  }
  Document doc = DocumentSaying("new");
  ASSERT_EQ(ProfileSave(doc.get(), path.c_str()), 0);

  struct stat st;
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
  EXPECT_EQ(Read(target), FileSaying("new"));
  EXPECT_EQ(Read(path), FileSaying("new"));
  if (GetParam().make != DanglingLink) {
    EXPECT_EQ(ModeOf(target), 0604u);
  }
  EXPECT_FALSE(Exists(dir.File("visaconf.TMP")));
  EXPECT_FALSE(Exists(zu::text::DirectoryOfPath(target) + "/visaconf.TMP"));
  // The document's stamp is the file's as seen through the link: it is not stale.
  ProfileFileStamp saved, now;
  ProfileGetFileStamp(doc.get(), &saved);
  ProfileStatFile(path.c_str(), &now);
  EXPECT_TRUE(saved == now);
}

INSTANTIATE_TEST_SUITE_P(Links, ProfileSaveThroughLinkTest,
                         ::testing::Values(LinkCase{"Absolute", AbsoluteLink},
                                           LinkCase{"Relative", RelativeLink},
                                           LinkCase{"Chain", ChainOfLinks},
                                           LinkCase{"Dangling", DanglingLink}),
                         [](const ::testing::TestParamInfo<LinkCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ProfileSaveLeftovers, ALinkLoopIsRefused) {
  zu::testing::TempDir dir;
  ASSERT_EQ(::symlink("b.ini", dir.File("a.ini").c_str()), 0);
  ASSERT_EQ(::symlink("a.ini", dir.File("b.ini").c_str()), 0);
  Document doc = DocumentSaying("new");
  EXPECT_EQ(ProfileSave(doc.get(), dir.File("a.ini").c_str()), PROFILE_E_ACCESS);
  EXPECT_FALSE(Exists(dir.File("a.TMP")));
}

TEST(ProfileSaveLeftovers, ATemporaryFileLeftByADeadSaverIsReplacedAndALinkThereNotFollowed) {
  zu::testing::TempDir dir;
  const std::string path = dir.Write("visaconf.ini", FileSaying("old"));
  const std::string victim = dir.Write("victim", "untouched");
  for (bool plantLink : {false, true}) {
    SCOPED_TRACE(plantLink ? "link at the temporary name" : "file at the temporary name");
    if (plantLink) {
      ASSERT_EQ(::symlink(victim.c_str(), dir.File("visaconf.TMP").c_str()), 0);
    } else {
      dir.Write("visaconf.TMP", "half a file from a saver that died");
    }
    Document doc = DocumentSaying(plantLink ? "second" : "first");
    ASSERT_EQ(ProfileSave(doc.get(), path.c_str()), 0);
    EXPECT_EQ(Read(path), FileSaying(plantLink ? "second" : "first"));
    EXPECT_FALSE(Exists(dir.File("visaconf.TMP")));
    EXPECT_EQ(Read(victim), "untouched");
  }
}

// Seams for the calls that a non-root saver finds refused.
int RefuseChown(int, uid_t, gid_t) {
  errno = EPERM;
  return -1;
}
int RefuseAccess(const char*, int) {
  errno = EACCES;
  return -1;
}
int RefuseTemporary(const char* path, int flags, mode_t mode) {
  const size_t n = std::strlen(path);
  if (n > 4 && std::strcmp(path + n - 4, ".TMP") == 0) {
    errno = EACCES;
    return -1;
  }
  return os::RealSystemCalls().open(path, flags, mode);
}

TEST(ProfileSaveRefusals, AnOwnerThatCannotBeGivenAwayKeepsTheModeAndTheSaveSucceeds) {
  zu::testing::TempDir dir;
  const std::string path = dir.Write("visaconf.ini", FileSaying("old"));
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  // The old file belongs to someone else, as a non-root saver would find it.
  ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0) << "needs root (as CI runs)";
  os::SystemCalls calls = os::RealSystemCalls();
  calls.fchown = RefuseChown;
  Document doc = DocumentSaying("new");
  {
    os::ScopedSystemCalls scope(calls);
    ASSERT_EQ(ProfileSave(doc.get(), path.c_str()), 0);
  }
  EXPECT_EQ(Read(path), FileSaying("new"));
  EXPECT_EQ(ModeOf(path), 0644u);
}

TEST(ProfileSaveRefusals, ATemporaryFileThatCannotBeCreatedAndADirectoryThatRefuses) {
  zu::testing::TempDir dir;
  const std::string path = dir.Write("visaconf.ini", FileSaying("old"));
  Document doc = DocumentSaying("new");
  {
    os::SystemCalls calls = os::RealSystemCalls();
    calls.open = RefuseTemporary;
    os::ScopedSystemCalls scope(calls);
    EXPECT_EQ(ProfileSave(doc.get(), path.c_str()), PROFILE_E_OPEN_WRITE);
  }
  EXPECT_EQ(Read(path), FileSaying("old"));
  {
    os::SystemCalls calls = os::RealSystemCalls();
    calls.access = RefuseAccess;
    os::ScopedSystemCalls scope(calls);
    EXPECT_EQ(ProfileSave(doc.get(), dir.File("new.ini").c_str()), PROFILE_E_ACCESS);
  }
  EXPECT_FALSE(Exists(dir.File("new.ini")));
  EXPECT_FALSE(Exists(dir.File("new.TMP")));
}

}  // namespace

namespace {

// The result of `save` run in a child that the alarm ends if it blocks (a bound, not a
// measure: a save that waits for a FIFO's reader never returns by itself).
int SaveResultInChild(const std::function<int32_t()>& save) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(20);
    ::_exit(static_cast<int>(-save()) & 0xFF);
  }
  return ExitStatusOf(child);
}

TEST(ProfileSaveRefusals, AFifoUnderTheNameIsNeitherReplacedNorWaitedFor) {
  zu::testing::TempDir dir;
  const std::string path = dir.File("visaconf.ini");
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  for (uint32_t options : {PROFILE_DEFAULT_OPTIONS, PROFILE_DEFAULT_OPTIONS & ~PROFILE_OPT_DQUOTES_SAFE_SAVE}) {
    SCOPED_TRACE(options);
    const int status = SaveResultInChild([&] {
      Document doc = DocumentSaying("new");
      ProfileSetWriteOptions(doc.get(), 80, 0, options);
      return ProfileSave(doc.get(), path.c_str());
    });
    EXPECT_EQ(status, (-PROFILE_E_OPEN_WRITE) & 0xFF) << "128 + 14 is the alarm: the save blocked";
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(Exists(dir.File("visaconf.TMP")));
  }
}

}  // namespace
