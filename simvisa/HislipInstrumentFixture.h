// zu-siminstr serving one HiSLIP instrument on 127.0.0.1 for the library's tests: *IDN?, a
// query with two values for term-char reads, and a 1,000,000-byte answer. Test support only.
#pragma once
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "foundation/testing/FileContents.h"
#include "foundation/testing/ServerProcess.h"
#include "foundation/testing/TempDir.h"

namespace simvisa {
namespace testing {

constexpr size_t kHislipBigAnswer = 1000000;

class HislipInstrument {
 public:
  // Starts the instrument; port() is 0 when it did not get ready.
  explicit HislipInstrument(const zu::testing::TempDir& dir) {
    const std::string path = dir.File("hislip.yaml");
    std::ofstream(path) << "instruments:\n"
                           "  - name: scope\n"
                           "    serve: hislip\n"
                           "    idn: Quendrix,DSO-7104,Q7104A,2.1\n"
                           "    dialogues:\n"
                           "      - {q: 'READ?', r: '+1.5;+2.5'}\n"
                           "      - {q: 'BIG?', r: '"
                        << std::string(kHislipBigAnswer - 1, 'x') << "'}\n";
    log_ = dir.File("hislip.log");
    server_ = std::make_unique<zu::testing::ServerProcess>(ZU_SIMINSTR_PROGRAM, std::vector<std::string>{path, "--log", log_});
    for (const std::string& line : server_->LinesUntil("ready")) {
      std::istringstream words(line);
      std::string instrument, name, kind, address;
      int port = 0;
      if (words >> instrument >> name >> kind >> address >> port && kind == "hislip") port_ = port;
    }
  }
  ~HislipInstrument() {
    if (server_) {
      EXPECT_EQ(server_->Stop(), 0);
    }
  }
  int port() const { return port_; }
  std::string Resource() const { return "TCPIP0::127.0.0.1::hislip0," + std::to_string(port_) + "::INSTR"; }
  std::string Log() const { return zu::testing::ReadFileOr(log_, ""); }
  // Waits until the log holds `text` (the server logs a session's end when it has seen
  // the connection go, which may be after the client's close returned); false after bound.
  bool LogGets(const std::string& text, std::chrono::milliseconds bound = std::chrono::seconds(30)) const {
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0) return false;
    bool found = false;
    if (inotify_add_watch(watch, log_.c_str(), IN_MODIFY) >= 0) {
      const auto deadline = std::chrono::steady_clock::now() + bound;
      for (;;) {
        found = Log().find(text) != std::string::npos;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (found || left.count() <= 0) break;
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) > 0) {
          char events[4096];
          if (read(watch, events, sizeof events) < 0) break;
        }
      }
    }
    close(watch);
    return found;
  }
  // Stops the instrument now (its sessions see the connection go).
  int Stop() {
    const int status = server_->Stop();
    server_.reset();
    return status;
  }

 private:
  std::string log_;
  std::unique_ptr<zu::testing::ServerProcess> server_;
  int port_ = 0;
};

}  // namespace testing
}  // namespace simvisa
