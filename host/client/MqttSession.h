// MqttSession: one client session with an MQTT broker on libmosquitto, kept up on a thread of
// its own: it connects, subscribes what it was given on every connect, and after a lost
// connection (or a failed attempt) connects again after a back-off that starts at 0.5 s and
// doubles up to 30 s, at 0.5 s again after a connection that was accepted. A broker that
// refuses the login (bad user name or password, not authorised, identifier or protocol
// refused) ends the session: retrying would be refused the same way.
//
// Threads: the listener's functions are called on the session's thread, one at a time, and
// must not call Stop. Publish, Unacknowledged, WaitForAcks and Stop may be called on any other
// thread. Failures: the constructor throws HostError (status 1) when libmosquitto cannot make
// the client or take its options (TLS included).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/client/MqttBroker.h"

struct mosquitto;
struct mosquitto_message;

namespace visasys {

class MqttSession {
 public:
  struct Options {
    BrokerAddress broker;
    std::string caFile;  // mqtts: the CA certificates (PEM); empty: the system's
    std::optional<BrokerCredentials> credentials;
    std::string clientId;  // empty: the broker names the client (a clean session)
    // Published by the broker, retained, when the connection ends without a DISCONNECT.
    std::optional<std::pair<std::string, std::string>> will;  // topic, payload
    std::vector<std::string> subscriptions;  // each with QoS 1, on every connect
  };
  struct Listener {
    std::function<void(uint64_t generation)> connected;  // the broker accepted; 1, 2, ...
    std::function<void()> subscribed;                    // every subscription was acknowledged
    std::function<void(const std::string& topic, std::string payload, bool retained)> message;
    std::function<void()> acknowledged;                  // a message of Publish reached the broker
    std::function<void(const std::string& why)> lost;    // no connection (another attempt follows)
    std::function<void(const std::string& why)> refused; // the login was refused: the session ended
  };

  MqttSession(Options options, Listener listener);
  ~MqttSession();  // Stop()
  MqttSession(const MqttSession&) = delete;
  MqttSession& operator=(const MqttSession&) = delete;

  // Starts the session's thread. Throws HostError when it cannot be started.
  void Start();
  // Queues a message with QoS 1; false when there is no connection (nothing is queued).
  bool Publish(const std::string& topic, const std::string& payload, bool retain);
  // Messages of Publish not yet acknowledged on this connection (a lost connection forgets them).
  size_t Unacknowledged() const;
  // True when every message of Publish was acknowledged within `bound`.
  bool WaitForAcks(std::chrono::milliseconds bound);
  // Disconnects (DISCONNECT: the broker drops the will) and joins the thread. Idempotent.
  void Stop();

  const Options& options() const { return options_; }

 private:
  static void OnConnect(mosquitto*, void* self, int code);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
  static void OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
  static void OnPublish(mosquitto*, void* self, int mid);

  void Configure();
  void Run();
  // One connection from its attempt to its loss; the reason it ended.
  std::string Connection();
  bool Stopping() const;
  void Forget();

  const Options options_;
  const Listener listener_;
  mosquitto* client_ = nullptr;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool connected_ = false;
  bool accepted_ = false;            // the current connection was accepted (the back-off starts over)
  std::optional<std::string> refusal_;
  uint64_t generation_ = 0;
  std::set<int> unacknowledged_;
  std::set<int> subscriptionsWaiting_;
  std::thread thread_;
  std::mutex stopMutex_;
};

}  // namespace visasys
