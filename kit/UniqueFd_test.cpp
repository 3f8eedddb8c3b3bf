// The kit's descriptor owner and errno text, on real descriptors (a pipe), with the close
// made to fail through the programs' system-call table.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <gtest/gtest.h>

#include "kit/ErrnoText.h"
#include "kit/UniqueFd.h"
#include "kit/testing/ProgramFaults.h"

namespace kit {
namespace {

// F_GETFD only reads the descriptor's flags, so the check changes nothing; it fails once the
// number is closed.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) >= 0; }

struct Pipe {
  // gtest's ASSERT macros cannot be used in a constructor, so a failed pipe2 is recorded and the
  // test runs on.
  Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
  int fds[2] = {-1, -1};
};

TEST(UniqueFdTest, OwnsTheDescriptorUntilItGoesOrIsReleased) {
  Pipe pipe;
  const int readEnd = pipe.fds[0], writeEnd = pipe.fds[1];
  {
    UniqueFd owner(readEnd);
    UniqueFd moved(std::move(owner));
    EXPECT_FALSE(owner.valid());
    EXPECT_EQ(moved.get(), readEnd);
    UniqueFd assigned;
    // Of the three owners only this one still holds the descriptor when the block ends; the other
    // two hold -1 and close nothing.
    assigned = std::move(moved);
    EXPECT_TRUE(IsOpen(readEnd));
  }
  EXPECT_FALSE(IsOpen(readEnd)) << "closed once, by the last owner";
  UniqueFd kept(writeEnd);
  EXPECT_EQ(kept.Release(), writeEnd);
  EXPECT_FALSE(kept.valid());
  EXPECT_TRUE(IsOpen(writeEnd)) << "a released descriptor stays open";
  ::close(writeEnd);
}

TEST(UniqueFdTest, CloseReportsAFailedCloseAndStillLetsTheDescriptorGo) {
  Pipe pipe;
  ::close(pipe.fds[1]);
  UniqueFd owner(pipe.fds[0]);
  {
    // The plain ::close above bypasses the table, so counted close number 1 is the owner's.
    testing::ProgramFaults faults(testing::kCallClose, 1, EIO);
    EXPECT_EQ(owner.Close(), EIO);
    EXPECT_EQ(faults.Injected(), 1);
  }
  EXPECT_FALSE(owner.valid());
  EXPECT_FALSE(IsOpen(pipe.fds[0]));
  EXPECT_EQ(owner.Close(), 0) << "an empty owner has nothing to close";
}

TEST(UniqueFdTest, ADestructorOnAnErrorPathKeepsThatPathsErrno) {
  Pipe pipe;
  ::close(pipe.fds[1]);
  {
    // Declared before the owner, so it is destroyed after it: the owner's close still meets the
    // fault, which sets EIO, and Reset must put ENOSPC back.
    testing::ProgramFaults faults(testing::kCallClose, 1, EIO);
    UniqueFd owner(pipe.fds[0]);
    errno = ENOSPC;
  }
  EXPECT_EQ(errno, ENOSPC);
}

TEST(ErrnoTextTest, GivesTheCLibrarysWordsAndANumberItDoesNotKnow) {
  EXPECT_EQ(ErrnoText(ENOSPC), "No space left on device");
  EXPECT_EQ(ErrnoText(ECONNREFUSED), "Connection refused");
  EXPECT_EQ(ErrnoText(98765), "Unknown error 98765");
}

}  // namespace
}  // namespace kit
