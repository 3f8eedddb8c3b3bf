// What `publish` and `fleet` share on the command line: the broker's options, and the inbox
// through which the MQTT session's thread (and the change feed's) hand their news to the
// command's own thread, which waits on it and on the stop signals together.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "host/client/ChangeEvent.h"
#include "host/client/MqttSession.h"
#include "host/commandline/FleetCommands.h"
#include "kit/UniqueFd.h"

namespace visasys {

// Adds --broker (required), --ca-file and --credentials to `command`.
void AddBrokerOptions(CLI::App& command, BrokerRequest& request);
// The session's options from the command line; the credentials file is read here.
MqttSession::Options SessionOptions(const BrokerRequest& request);

struct SessionNote {
  enum class Kind { kConnected, kSubscribed, kMessage, kAcknowledged, kLost, kRefused, kChange };
  Kind kind = Kind::kLost;
  uint64_t generation = 0;  // kConnected
  std::string text;         // kLost, kRefused: why; kMessage: the topic
  std::string payload;      // kMessage
  bool retained = false;    // kMessage
  ChangeEvent change;       // kChange
};

// Thread-safety: Put on any thread; Take and Wait on the command's thread only.
class SessionInbox {
 public:
  SessionInbox();  // throws HostError when its eventfd cannot be made
  void Put(SessionNote note);
  std::deque<SessionNote> Take();
  // A listener whose every call becomes a note here.
  MqttSession::Listener Listener();

  // Waits up to `timeout` (none: no end) for a note or a signal on `signalFd`; the name of the
  // signal once one came, else nothing.
  std::optional<std::string> Wait(int signalFd, std::optional<std::chrono::milliseconds> timeout);

 private:
  std::mutex mutex_;
  std::deque<SessionNote> notes_;
  kit::UniqueFd wake_;
};

}  // namespace visasys
