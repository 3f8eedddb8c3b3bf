#include "filewatch/LockedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "filewatch/tools/FileModificationTime.h"
#include "foundation/err/Exception.h"
#include "foundation/os/SystemCalls.h"
#include "foundation/testing/FaultInjection.h"
#include "foundation/testing/FileContents.h"
#include "foundation/testing/OpenDescriptors.h"
#include "foundation/testing/TempDir.h"

namespace zuafa {
namespace {

using zu::dsc::os::RealSystemCalls;
using zu::dsc::os::ScopedSystemCalls;
using zu::dsc::os::SystemCalls;

std::string Slurp(const std::string& path) { return zu::testing::ReadFileOr(path, ""); }

void Put(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string ErrorOf(void (*action)(const std::string&), const std::string& path) {
  try {
    action(path);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

class LockedFileTest : public ::testing::Test {
 protected:
  zu::testing::TempDir dir_;
};

TEST_F(LockedFileTest, MissingFileIsCreatedEmptyWithMode0666WhateverTheUmask) {
  const std::string path = dir_.File("cache.xml");
  const mode_t previous = ::umask(077);
  const auto before = zu::testing::OpenDescriptors();
  {
    LockedFile file(path, false);
    EXPECT_EQ(file.ReadAll(), "");
    EXPECT_TRUE(zu::testing::InheritableSince(before).empty());
  }
  ::umask(previous);
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666u);
  EXPECT_EQ(zu::testing::OpenDescriptors(), before);
}

int opens = 0;
int CountingOpen(const char* path, int flags, mode_t mode) {
  ++opens;
  return ::open(path, flags, mode);
}

TEST_F(LockedFileTest, MissingDirectoryFailsAfterTwentyFiveAttempts) {
  SystemCalls calls = RealSystemCalls();
  calls.open = CountingOpen;
  ScopedSystemCalls scope(calls);
  opens = 0;
  const auto before = zu::testing::OpenDescriptors();
  EXPECT_EQ(ErrorOf([](const std::string& p) { LockedFile f(p, true); }, dir_.File("no/such")),
            "Failed to open file: No such file or directory");
  EXPECT_EQ(opens, 1 + 25 * 2);  // the plain open, then 25 rounds of create and open
  EXPECT_EQ(zu::testing::OpenDescriptors(), before);
}

TEST_F(LockedFileTest, RewriteReplacesTheWholeContentInPlace) {
  const std::string path = dir_.File("data");
  Put(path, std::string(5000, 'o'));
  struct stat original;
  ASSERT_EQ(::stat(path.c_str(), &original), 0);
  {
    LockedFile file(path, true);
    EXPECT_EQ(file.ReadAll(), std::string(5000, 'o'));
    file.WriteAll("short");
    EXPECT_EQ(file.ReadAll(), "short");
  }
  EXPECT_EQ(Slurp(path), "short");
  struct stat rewritten;
  ASSERT_EQ(::stat(path.c_str(), &rewritten), 0);
  EXPECT_EQ(rewritten.st_ino, original.st_ino);  // no temporary file, no rename
}

TEST_F(LockedFileTest, WritingADocumentOpenedForReadingIsRefused) {
  const std::string path = dir_.File("data");
  Put(path, "keep");
  LockedFile file(path, false);
  try {
    file.WriteAll("lost");
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "File not locked for write");
  }
  EXPECT_EQ(Slurp(path), "keep");
}

int readCalls = 0;
ssize_t CountingRead(int fd, void* buffer, size_t count) {
  ++readCalls;
  return ::read(fd, buffer, count);
}

TEST_F(LockedFileTest, ReadsInBlocksUntilEndOfFile) {
  SystemCalls calls = RealSystemCalls();
  calls.read = CountingRead;
  struct Case {
    size_t size;
    int reads;
  };
  for (const Case c : {Case{0, 1}, Case{1024, 2}, Case{2500, 4}}) {
    std::string content(c.size, '\0');
    for (size_t i = 0; i < c.size; ++i) content[i] = static_cast<char>(i * 7);
    const std::string path = dir_.File("sized" + std::to_string(c.size));
    Put(path, content);
    LockedFile file(path, false);
    ScopedSystemCalls scope(calls);
    readCalls = 0;
    EXPECT_EQ(file.ReadAll(), content) << c.size;
    EXPECT_EQ(readCalls, c.reads) << c.size;
  }
}

// A file-system clock that does not move between writes, as a coarse kernel clock looks to
// writes that come within one tick: every write and truncate stamps the same time.
void PinModificationTime(int fd) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
  ::futimens(fd, times);
}
ssize_t PinnedWrite(int fd, const void* data, size_t count) {
  const ssize_t result = ::write(fd, data, count);
  PinModificationTime(fd);
  return result;
}
int PinnedTruncate(int fd, off_t length) {
  const int result = ::ftruncate(fd, length);
  PinModificationTime(fd);
  return result;
}

TEST_F(LockedFileTest, EveryRewriteMovesTheModificationTimeForward) {
  const std::string path = dir_.File("data");
  LockedFile file(path, true);
  SystemCalls calls = RealSystemCalls();
  calls.write = PinnedWrite;
  calls.ftruncate = PinnedTruncate;
  ScopedSystemCalls scope(calls);
  FileModificationTime last = FileModificationTime::Of(path);
  for (int i = 0; i < 5; ++i) {
    file.WriteAll(i % 2 == 0 ? "even" : "odd!");  // same size, same tick
    const FileModificationTime now = FileModificationTime::Of(path);
    ASSERT_TRUE(now.seconds > last.seconds ||
                (now.seconds == last.seconds && now.nanoseconds > last.nanoseconds))
        << i;
    last = now;
  }
}

// Failure injection: the next call of one kind fails with the given errno.
int failErrno = 0;
int FailInt() {
  errno = failErrno;
  return -1;
}
ssize_t FailingWrite(int, const void*, size_t) { return FailInt(); }
ssize_t FailingRead(int, void*, size_t) { return FailInt(); }
int FailingTruncate(int, off_t) { return FailInt(); }
int FailingFsync(int) { return FailInt(); }
int FailingFlock(int, int operation) { return operation == LOCK_UN ? 0 : FailInt(); }
int FailingOpen(const char*, int, mode_t) { return FailInt(); }

TEST_F(LockedFileTest, InjectedFaultsGiveTheirMessagesAndLeaveTheObjectUsable) {
  struct Case {
    const char* expected;
    void (*install)(SystemCalls&);
    int err;
    bool reading;
  };
  const Case cases[] = {
      {"Failed to write file: No space left on device",
       [](SystemCalls& c) { c.write = FailingWrite; }, ENOSPC, false},
      {"Failed to truncate file: Input/output error",
       [](SystemCalls& c) { c.ftruncate = FailingTruncate; }, EIO, false},
      {"Failed to fsync file: Input/output error", [](SystemCalls& c) { c.fsync = FailingFsync; },
       EIO, false},
      {"Failed to read file: Input/output error", [](SystemCalls& c) { c.read = FailingRead; }, EIO,
       true},
  };
  const std::string path = dir_.File("data");
  for (const Case& c : cases) {
    Put(path, "old");
    LockedFile file(path, true);
    SystemCalls calls = RealSystemCalls();
    c.install(calls);
    failErrno = c.err;
    std::string message = "no error";
    {
      ScopedSystemCalls scope(calls);
      try {
        if (c.reading) {
          file.ReadAll();
        } else {
          file.WriteAll("new content");
        }
      } catch (const std::runtime_error& e) {
        message = e.what();
      }
    }
    EXPECT_EQ(message, c.expected);
    file.WriteAll("recovered");
    EXPECT_EQ(file.ReadAll(), "recovered");
  }
}

// A disk with room for a file of `diskRoom` bytes: a write beyond that writes what fits and
// the next one fails with ENOSPC, as a full file system does.
off_t diskRoom = 0;
ssize_t FullDiskWrite(int fd, const void* data, size_t count) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at + static_cast<off_t>(count) <= diskRoom) return ::write(fd, data, count);
  if (at >= diskRoom) return FailInt();
  return ::write(fd, data, static_cast<size_t>(diskRoom - at));
}
int FailingFstat(int, struct stat*) { return FailInt(); }

// What a padded rewrite leaves when one step fails: the old or the new content, whole,
// followed by padding only, so that a reader of a format that allows trailing white space
// never sees a mix of the two.
TEST_F(LockedFileTest, PaddedRewriteLeavesAWholeContentWhicheverStepFails) {
  const std::string longer = "<Root><A Name=\"long and longer\"/></Root>\n";
  const std::string shorter = "<Root/>\n";
  struct Case {
    const char* name;
    const std::string& before;
    const std::string& after;
    void (*install)(SystemCalls&);
    const char* expected;
    const std::string& left;  // the content that must be whole afterwards
  };
  const Case cases[] = {
      {"cut fails", longer, shorter, [](SystemCalls& c) { c.ftruncate = FailingTruncate; },
       "Failed to truncate file: Input/output error", shorter},
      // The copy beside the file is synced first: the file is not touched.
      {"sync fails", longer, shorter, [](SystemCalls& c) { c.fsync = FailingFsync; },
       "Failed to fsync file: Input/output error", longer},
      {"old length unknown", longer, shorter, [](SystemCalls& c) { c.fstat = FailingFstat; },
       "Failed to write file: Input/output error", longer},
      {"disk full while growing", shorter, longer, [](SystemCalls& c) { c.write = FullDiskWrite; },
       "Failed to write file: No space left on device", shorter},
      {"nothing fails, growing", shorter, longer, [](SystemCalls&) {}, "no error", longer},
  };
  const std::string path = dir_.File("data");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(path, c.before);
    diskRoom = static_cast<off_t>(c.before.size() + 3);
    failErrno = c.name[0] == 'd' ? ENOSPC : EIO;
    std::string message = "no error";
    {
      LockedFile file(path, true);
      SystemCalls calls = RealSystemCalls();
      c.install(calls);
      ScopedSystemCalls scope(calls);
      try {
        file.WriteAll(c.after, ' ');
      } catch (const std::runtime_error& e) {
        message = e.what();
      }
    }
    EXPECT_EQ(message, c.expected);
    const std::string now = Slurp(path);
    ASSERT_GE(now.size(), c.left.size());
    EXPECT_EQ(now.substr(0, c.left.size()), c.left);
    EXPECT_EQ(now.find_first_not_of(' ', c.left.size()), std::string::npos) << now;
    if (message == "no error") {
      EXPECT_EQ(now, c.after);
    }
  }
}

TEST_F(LockedFileTest, OpenAndLockFailuresLeaveNothingOpen) {
  const std::string path = dir_.File("data");
  Put(path, "x");
  const auto before = zu::testing::OpenDescriptors();
  {
    SystemCalls calls = RealSystemCalls();
    calls.flock = FailingFlock;
    ScopedSystemCalls scope(calls);
    failErrno = ENOLCK;
    try {
      LockedFile file(path, false);
      ADD_FAILURE() << "no exception";
    } catch (const zuerr::Exception& e) {
      EXPECT_EQ(e.code(), -52008);
      EXPECT_NE(std::string(e.what()).find(R"("file":"zuafa/internal/FileLockImpl","line":218)"),
                std::string::npos);
    }
  }
  EXPECT_EQ(zu::testing::OpenDescriptors(), before);
  {
    SystemCalls calls = RealSystemCalls();
    calls.open = FailingOpen;
    ScopedSystemCalls scope(calls);
    failErrno = EACCES;
    EXPECT_EQ(ErrorOf([](const std::string& p) { LockedFile f(p, false); }, path),
              "Failed to open file: Permission denied");
  }
  EXPECT_EQ(zu::testing::OpenDescriptors(), before);
}

// What a rewrite cut short can leave, and what readers and writers make of it: a torn file
// (first byte NUL) reads as the copy beside it, and a writer puts the copy back into the file
// and removes it; a copy beside a whole file is a leftover that the file overrides.
TEST_F(LockedFileTest, ATornFileReadsAsTheCopyBesideItAndAWriterFinishesIt) {
  const std::string path = dir_.File("data");
  const std::string copy = path + ".rewrite";
  const std::string whole = "<Root>old</Root>\n";
  const std::string torn = std::string(1, '\0') + "Root>new</Root>\n</Root>\n";
  const std::string rewritten = "<Root>new</Root>\n";
  struct Case {
    const char* label;
    std::string file;
    const char* copy;  // nullptr: none
    std::string read;  // by reader and writer alike
    bool torn;         // WasTorn()
    std::string fileAfterWriter;
  };
  const Case cases[] = {
      {"torn, with its copy", torn, rewritten.c_str(), rewritten, false, rewritten},
      {"torn, no copy", torn, nullptr, torn, true, torn},
      {"whole, a copy left over", whole, rewritten.c_str(), whole, false, whole},
      {"whole, no copy", whole, nullptr, whole, false, whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Put(path, c.file);
    std::remove(copy.c_str());
    if (c.copy != nullptr) Put(copy, c.copy);
    {
      LockedFile reader(path, false);
      EXPECT_EQ(reader.ReadAll(), c.read);
      EXPECT_EQ(reader.WasTorn(), c.torn);
    }
    EXPECT_EQ(Slurp(path), c.file);  // a reader changes nothing
    EXPECT_EQ(zu::testing::FileExists(copy), c.copy != nullptr);
    {
      LockedFile writer(path, true);
      EXPECT_EQ(writer.ReadAll(), c.read);
      EXPECT_EQ(writer.WasTorn(), c.torn);
    }
    EXPECT_EQ(Slurp(path), c.fileAfterWriter);
    EXPECT_FALSE(zu::testing::FileExists(copy));
  }
}

// A rewrite's calls fail one at a time (each of the calls that change files, in turn, with
// EIO or ENOSPC): whatever failed, a reader then reads the old or the new content, and the
// next writer leaves the file whole with no copy beside it.
TEST_F(LockedFileTest, AFailureAtAnyCallOfARewriteLeavesTheOldOrTheNewContent) {
  const std::string longer = "<Root><A Name=\"" + std::string(150000, 'l') + "\"/></Root>\n";
  const std::string shorter = "<Root><B Name=\"" + std::string(70000, 's') + "\"/></Root>\n";
  const std::string path = dir_.File("data");
  const std::string copy = path + ".rewrite";
  const auto trimmed = [](std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  };
  for (const bool padded : {false, true}) {
    for (const auto& [before, after] : {std::pair(&longer, &shorter), std::pair(&shorter, &longer)}) {
      for (const int error : {EIO, ENOSPC}) {
        long failAt = 1;
        for (;; ++failAt) {
          SCOPED_TRACE(std::string(padded ? "padded, " : "") + (before == &longer ? "shrinking" : "growing") +
                       ", call " + std::to_string(failAt) + " fails with " + std::strerror(error));
          Put(path, *before);
          std::remove(copy.c_str());
          long injected = 0;
          {
            LockedFile file(path, true);
            ASSERT_EQ(file.ReadAll(), *before);
            zu::testing::CallFaults faults(zu::testing::kMutatingCalls, failAt, error);
            try {
              padded ? file.WriteAll(*after, ' ') : file.WriteAll(*after);
            } catch (const std::runtime_error&) {
            }
            injected = faults.Injected();
          }
          std::string read;
          {
            LockedFile reader(path, false);
            read = trimmed(reader.ReadAll());
          }
          EXPECT_TRUE(read == *before || read == *after) << read.size() << " bytes";
          if (injected == 0) {
            EXPECT_EQ(read, *after);
            break;
          }
          {
            LockedFile writer(path, true);
            EXPECT_EQ(trimmed(writer.ReadAll()), read);
          }
          const std::string now = Slurp(path);
          EXPECT_FALSE(now.empty() || now[0] == '\0') << "still torn";
          EXPECT_EQ(trimmed(now), read);
          EXPECT_FALSE(zu::testing::FileExists(copy));
          if (HasFailure()) return;
        }
        EXPECT_GT(failAt, 8);
      }
    }
  }
}

// Where the file can only be read (a read-only file system: every open for writing or
// creating fails with EROFS), readers still open, lock and read it, and read a missing one as
// empty; a writer is told why it cannot.
TEST_F(LockedFileTest, ReadersWorkWhereTheFileCanOnlyBeRead) {
  const std::string path = dir_.File("data");
  Put(path, "<Root/>\n");
  static const auto readOnlyOpen = [](const char* p, int flags, mode_t mode) {
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT) != 0) {
      errno = EROFS;
      return -1;
    }
    return ::open(p, flags, mode);
  };
  SystemCalls calls = RealSystemCalls();
  calls.open = readOnlyOpen;
  ScopedSystemCalls scope(calls);
  {
    LockedFile reader(path, false);
    EXPECT_EQ(reader.ReadAll(), "<Root/>\n");
  }
  EXPECT_EQ(ErrorOf([](const std::string& p) { LockedFile f(p, true); }, path),
            "Failed to open file: Read-only file system");
  {
    // Nobody has written it, and it cannot be created: it reads as empty.
    LockedFile reader(dir_.File("missing"), false);
    EXPECT_EQ(reader.ReadAll(), "");
  }
  EXPECT_FALSE(zu::testing::FileExists(dir_.File("missing")));
  EXPECT_EQ(ErrorOf([](const std::string& p) { LockedFile f(p, true); }, dir_.File("missing")),
            "Failed to open file: Read-only file system");
}

// Two processes: a child rewrites the file over and over, alternating two contents of
// different lengths, while this process reads it. Every read must see one whole content.
TEST_F(LockedFileTest, ReaderInAnotherProcessSeesOldOrNewNeverAMix) {
  const std::string path = dir_.File("shared");
  const std::string contentA(70000, 'a');
  const std::string contentB(30000, 'b');
  Put(path, contentA);

  int ready[2];  // child to parent: the first rewrite is done, the lock still held
  int go[2];     // parent to child: carry on
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    int code = 0;
    try {
      LockedFile first(path, true);  // hold the lock until the parent has tried to read
      first.WriteAll(contentB);
      if (::write(ready[1], "x", 1) != 1) ::_exit(3);
      // The parent checks that a shared lock is refused now, then reads while we write on.
      char carryOn;
      if (::read(go[0], &carryOn, 1) != 1) ::_exit(4);
    } catch (...) {
      code = 1;
    }
    for (int i = 0; i < 200 && code == 0; ++i) {
      try {
        LockedFile file(path, true);
        file.WriteAll(i % 2 == 0 ? contentA : contentB);
      } catch (...) {
        code = 2;
      }
    }
    ::_exit(code);
  }
  char signal;
  ASSERT_EQ(::read(ready[0], &signal, 1), 1);
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(::flock(fd, LOCK_SH | LOCK_NB), -1);  // the writer holds it exclusively
    EXPECT_EQ(errno, EWOULDBLOCK);
    ::close(fd);
  }
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  int wholeA = 0;
  int wholeB = 0;
  for (int i = 0; i < 200; ++i) {
    LockedFile file(path, false);
    const std::string seen = file.ReadAll();
    if (seen == contentA) {
      ++wholeA;
    } else if (seen == contentB) {
      ++wholeB;
    } else {
      ADD_FAILURE() << "mixed content of " << seen.size() << " bytes";
      break;
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(wholeA + wholeB, 200);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

}  // namespace
}  // namespace zuafa
