// ServerProcess: a server program of the tree (zu-siminstr) started for one test, on the one
// runner (ChildProcess.h). The test waits for the line the server prints when it listens
// (LinesUntil), never for a time; the destructor stops the server with SIGTERM, and with
// SIGKILL if it has not ended within a generous bound, so a failing test leaves no server
// behind; a test that crashes takes its server with it (the parent-death signal). Test
// support only (header-only).
//
// Thread-safety: one owner. Failures: the constructor throws std::runtime_error when the
// program cannot be started.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "foundation/testing/ChildProcess.h"

namespace zu::testing {

class ServerProcess : public ChildProcess {
 public:
  // Starts program with args; its standard output comes to the test, its standard error
  // goes to errPath ("" : inherited).
  ServerProcess(const std::string& program, const std::vector<std::string>& args, const std::string& errPath = "")
      : ChildProcess(program, args, {}, {}, Serving(errPath)) {}

  // Waits for the server to end by itself (a start-up failure); as Stop without a signal.
  int Wait(std::chrono::seconds bound = std::chrono::seconds(30)) { return WaitForEnd(bound); }

 private:
  static ServingOptions Serving(const std::string& errPath) {
    ServingOptions options;
    options.stderrPath = errPath;
    options.inheritStderr = errPath.empty();
    options.endWithTheTest = true;
    options.stopSignal = SIGTERM;
    return options;
  }
};

}  // namespace zu::testing
