#include "simvisa/FileStamp.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "simvisa/TestSupport.h"

namespace simvisa {
namespace {

using testing::ResultInChildWithin;
using testing::TempDir;

// A FIFO in a file's place (made by anyone who may write the directory) must not make the
// read wait for a writer that never comes. The reads run in a child process that SIGALRM
// ends, so a read that blocks fails the test instead of hanging it.
TEST(ReadWholeFileTest, RefusesWhatIsNotARegularFileWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir.File("visaconf.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const std::string regular = dir.Write("system.yaml", "resources:\n");
  const struct {
    const char* label;
    std::string path;
    int error;
  } cases[] = {
      {"a FIFO", fifo, EINVAL},
      {"a character device", "/dev/null", EINVAL},
      {"a directory", dir.path(), EISDIR},
      {"a missing file", dir.File("absent"), ENOENT},
      {"a regular file", regular, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const int result = ResultInChildWithin(20, [&] {
      std::string text = "old";
      const int error = ReadWholeFile(c.path, &text);
      if (error != 0) return error == c.error ? 0 : 1;
      return text == "resources:\n" ? 0 : 2;
    });
    EXPECT_NE(result, 128 + SIGALRM) << "the read blocked";
    EXPECT_EQ(result, 0);
  }
}

}  // namespace
}  // namespace simvisa
