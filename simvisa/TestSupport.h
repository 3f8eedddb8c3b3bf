// Fixtures shared by the library's tests: the shared temporary directory, file writes that replace
// a file the way editors and the plug-in do, environment variables restored on scope exit,
// the test kit's loopback TCP listener and a pseudo-terminal.
//
// Test-only; each object is used by one thread (LoopbackListener::port may be read by any).
#pragma once
#include <functional>
#include <string>

#include "foundation/testing/LoopbackListener.h"
#include "foundation/testing/ScopedEnv.h"
#include "foundation/testing/TempDir.h"

namespace simvisa {
namespace testing {

using zu::testing::LoopbackListener;
using zu::testing::ScopedEnv;  // empty value: unset
using zu::testing::TempDir;

// Writes text to a new file beside path and renames it onto path.
void ReplaceFile(const std::string& path, const std::string& text);
// Truncates path and writes text into the same file.
void RewriteInPlace(const std::string& path, const std::string& text);

// Runs body in a child process and returns its result, or 128 + the signal that ended it.
// The child is ended by SIGALRM after `seconds`, so a body that blocks gives 128 + SIGALRM
// instead of hanging the test. REQUIRES: called with no other thread running.
int ResultInChildWithin(unsigned seconds, const std::function<int()>& body);

// Sends all of text on fd (blocking); false when the peer is gone.
bool SendAll(int fd, const std::string& text);
// Reads from fd until `count` bytes came or waitMs passed; what came.
std::string ReceiveUpTo(int fd, size_t count, int waitMs);

// A port number on 127.0.0.1 where nothing listens (bound and closed again).
int UnusedLoopbackPort();

class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  const std::string& slavePath() const { return slave_; }
  int master() const { return master_; }

 private:
  int master_ = -1;
  std::string slave_;
};

}  // namespace testing
}  // namespace simvisa
