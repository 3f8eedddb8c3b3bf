// MosquittoBroker: Debian's mosquitto broker run for one test, on a free loopback port with a
// configuration file of the test's own (persistence in a temporary directory, optionally a
// password file), stopped when it goes, also when the test fails. It can be stopped and
// started again on the same port, keeping what it persisted. Test support only
// (header-only).
//
// Thread-safety: one owner. Failures: Start throws std::runtime_error when the broker does
// not say it runs within a bound.
#pragma once

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/testing/ChildProcess.h"
#include "foundation/testing/LoopbackListener.h"
#include "foundation/testing/TempDir.h"

namespace visasys::testing {

inline constexpr const char* kMosquittoProgram = "/usr/sbin/mosquitto";
inline constexpr const char* kMosquittoPasswd = "/usr/bin/mosquitto_passwd";
inline constexpr const char* kMosquittoPub = "/usr/bin/mosquitto_pub";

inline bool MosquittoInstalled() { return access(kMosquittoProgram, X_OK) == 0; }

struct BrokerSetup {
  // User and password pairs the broker takes (none: anonymous clients too).
  std::vector<std::pair<std::string, std::string>> passwords;
  // TLS only, with a certificate for 127.0.0.1 from a CA of the test's own (CaFile()).
  bool tls = false;
};

class MosquittoBroker {
 public:
  explicit MosquittoBroker(const BrokerSetup& setup = {}) : tls_(setup.tls) {
    const auto& passwords = setup.passwords;
    port_ = zu::testing::LoopbackListener().port();  // free now; the broker binds it next
    std::ofstream config(dir_.File("mosquitto.conf"));
    // As root it would become the user mosquitto, who may not write the test's directory.
    config << "listener " << port_ << " 127.0.0.1\n"
           << (geteuid() == 0 ? "user root\n" : "")
           << "persistence true\npersistence_location " << dir_.path() << "/\n"
           // Its "running" line comes at the information level, on standard error, to the test;
           // without a line per connection the pipe never fills.
           << "log_dest stderr\nlog_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
           << "connection_messages false\n"
           // Each publisher sends its rack at once: let the broker hold them all in flight.
           << "max_queued_messages 100000\n";
    if (tls_) {
      MakeCertificates();
      config << "cafile " << CaFile() << "\ncertfile " << dir_.File("server.crt") << "\nkeyfile "
             << dir_.File("server.key") << "\n";
    }
    if (passwords.empty()) {
      config << "allow_anonymous true\n";
    } else {
      const std::string file = dir_.File("passwords");
      for (const auto& [user, password] : passwords) {
        const std::vector<std::string> args = {"-b", file, user, password};
        std::vector<std::string> full = args;
        if (access(file.c_str(), F_OK) != 0) full.insert(full.begin(), "-c");
        zu::testing::ChildOptions native;
        native.native = true;
        if (zu::testing::Run(kMosquittoPasswd, full, {}, native).status != 0) {
          throw std::runtime_error("mosquitto_passwd failed");
        }
      }
      config << "allow_anonymous false\npassword_file " << file << "\n";
    }
    config.close();
    if (!config) throw std::runtime_error("cannot write " + dir_.File("mosquitto.conf"));
    Start();
  }

  int port() const { return port_; }
  std::string Url() const { return (tls_ ? "mqtts://127.0.0.1:" : "mqtt://127.0.0.1:") + std::to_string(port_); }
  // With TLS: the CA that signed the broker's certificate, and one that did not.
  std::string CaFile() const { return dir_.File("ca.crt"); }
  std::string OtherCaFile() const { return dir_.File("other.crt"); }
  std::string File(const std::string& name) const { return dir_.File(name); }

  // Starts the broker and waits for the line that says it runs.
  void Start() {
    zu::testing::ChildOptions native;
    native.native = true;
    zu::testing::ServingOptions serving;
    serving.endWithTheTest = true;
    serving.stopSignal = SIGTERM;
    process_ = std::make_unique<zu::testing::ChildProcess>(
        kMosquittoProgram, std::vector<std::string>{"-c", dir_.File("mosquitto.conf")}, zu::testing::Environment{},
        native, serving);
    const std::string running = process_->ReadLineWhere(
        2, [](const std::string& line) { return line.find(" running") != std::string::npos; },
        std::chrono::seconds(20));
    if (running.empty()) throw std::runtime_error("mosquitto did not start: " + process_->Unread(2));
  }

  // Stops it (SIGTERM: it saves what it persists) and waits for its end.
  void Stop() {
    if (process_) process_->Stop(SIGTERM);
    process_.reset();
  }

 private:
  // openssl makes the CAs and the broker's certificate (EC keys: quick to make).
  void MakeCertificates() const {
    std::ofstream(dir_.File("san.ext")) << "subjectAltName=IP:127.0.0.1\n";
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string d = dir_.path() + "/";
    const std::string script =
        "set -e; cd " + d + "; openssl req -x509 " + key + " -keyout ca.key -out ca.crt -subj /CN=test-ca -days 2;" +
        "openssl req -x509 " + key + " -keyout other.key -out other.crt -subj /CN=other-ca -days 2;" +
        "openssl req " + key + " -keyout server.key -out server.csr -subj /CN=127.0.0.1;" +
        "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 -extfile san.ext";
    zu::testing::ChildOptions native;
    native.native = true;
    const zu::testing::RunResult made = zu::testing::Run("/bin/sh", {"-c", script}, {}, native);
    if (made.status != 0) throw std::runtime_error("openssl failed: " + made.err);
  }

  zu::testing::TempDir dir_;
  const bool tls_;
  int port_ = 0;
  std::unique_ptr<zu::testing::ChildProcess> process_;
};

}  // namespace visasys::testing
