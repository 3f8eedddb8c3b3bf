// zu-siminstr serving one HiSLIP instrument on 127.0.0.1 for the library's tests: *IDN?, a
// query with two values for term-char reads, and a 1,000,000-byte answer. Test support only.
#pragma once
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
