// Emulation: lets a test tell that it runs under qemu user emulation (the ARM target build,
// scripts/test-arm), and skip itself there when it needs what the emulator cannot provide.
// Test support only (header-only, so that nothing of it reaches the plug-in).
//
// scripts/qemu-arm-run sets ZUVISA_UNDER_QEMU=1 for every program it starts. Use the skip
// sparingly and always name what is missing; everything the plug-in does on the target
// (threads, priority-inheriting mutexes, inotify, select, flock, ptys) works under it.
//
// Known limit: qemu-arm emulates one process, not the kernel's binfmt handling, so an ARM
// program cannot execve() another ARM program (re-executing /proc/self/exe included) unless
// the host registered qemu in binfmt_misc. Running host programs (/bin/sh) works, so a test
// that starts a program of the tree builds its argv with ProgramArgv, which goes through
// the wrapper (ZUVISA_QEMU_RUN) when there is one.
//
// Thread-safety: safe from any thread (reads the environment only).
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zu::testing {

// True when the test program runs under qemu user emulation.
inline bool RunningUnderEmulation() {
  const char* flag = std::getenv("ZUVISA_UNDER_QEMU");
  return flag != nullptr && std::strcmp(flag, "1") == 0;
}

// The argv that starts `program` (a program built by this tree) with `args`: the program
// itself natively, or through the emulator wrapper under emulation.
inline std::vector<std::string> ProgramArgv(const std::string& program,
                                            const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv;
  const char* wrapper = std::getenv("ZUVISA_QEMU_RUN");
  if (RunningUnderEmulation() && wrapper != nullptr && *wrapper != '\0') {
    argv.push_back(wrapper);
    const char* libdirs = std::getenv("ZUVISA_QEMU_LIBDIRS");
    if (libdirs != nullptr && *libdirs != '\0') {
      argv.push_back("--libdir");
      argv.push_back(libdirs);
    }
    argv.push_back("--");
  }
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace zu::testing

// Skips the current test under qemu user emulation; `reason` says what the emulator lacks
// (streamed into the skip message, so it may be any printable expression).
// Use at the top level of a TEST body or a fixture's SetUp.
#define ZU_SKIP_UNDER_EMULATION(reason)                                                   \
  do {                                                                                    \
    if (::zu::testing::RunningUnderEmulation()) {                                         \
      GTEST_SKIP() << "not available under qemu user emulation: " << reason;              \
    }                                                                                     \
  } while (false)
