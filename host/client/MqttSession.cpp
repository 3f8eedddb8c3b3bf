/*
 * Keeps one libmosquitto client connected from a thread of its own. Run repeats Connection, which
 * opens the connection and turns the network loop; the library's callbacks run inside that loop,
 * record what happened and pass it to the listener. After each connection Run reads those records
 * to choose between ending and another try. The state shared with Publish, WaitForAcks and Stop is
 * guarded by mutex_, changes that a waiter looks for are announced through changed_, and listener
 * functions are called with mutex_ released.
 */
#include "host/client/MqttSession.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "host/client/Errors.h"
#include "kit/ErrnoText.h"

namespace visasys {

namespace {

constexpr std::chrono::milliseconds kFirstDelay(500);
constexpr std::chrono::milliseconds kLongestDelay(30000);
constexpr int kKeepAliveSeconds = 30;
// How long one turn of the network loop waits for its socket; a publish or a stop wakes it.
constexpr int kLoopMilliseconds = 1000;

// The library must be initialised before its other calls, and its init is not thread-safe;
// call_once covers sessions made at the same time.
void InitialiseLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

// MOSQ_ERR_ERRNO just says that the cause is in errno, so its text comes from there.
std::string ErrorText(int code) {
  return code == MOSQ_ERR_ERRNO ? kit::ErrnoText(errno) : std::string(mosquitto_strerror(code));
}

void Require(int code, const std::string& what) {
  if (code != MOSQ_ERR_SUCCESS) throw HostError(kExitRefused, what, ErrorText(code));
}

}  // namespace

MqttSession::MqttSession(Options options, Listener listener)
    : options_(std::move(options)), listener_(std::move(listener)) {
  InitialiseLibrary();
  const bool named = !options_.clientId.empty();
  // A null id goes together with the clean session (`true`), which the library requires for it.
  // `this` comes back as `self` in each callback.
  client_ = mosquitto_new(named ? options_.clientId.c_str() : nullptr, true, this);
  if (client_ == nullptr) throw HostError(kExitRefused, "making an MQTT client", kit::ErrnoText(errno));
  try {
    Configure();
  } catch (...) {
    // A constructor that throws gets no destructor call, so the client has to be freed here.
    mosquitto_destroy(client_);
    throw;
  }
}

MqttSession::~MqttSession() {
  // The thread must have ended before the client it uses is destroyed.
  Stop();
  mosquitto_destroy(client_);
}

void MqttSession::Configure() {
  // The network loop runs on our own thread instead of the library's, so the library has to be
  // told that other threads call it as well.
  Require(mosquitto_threaded_set(client_, true), "making an MQTT client");
  if (options_.broker.tls) {
    // The library wants a CA file or a CA directory; with no file named, the system's directory is
    // given.
    const char* file = options_.caFile.empty() ? nullptr : options_.caFile.c_str();
    Require(mosquitto_tls_set(client_, file, file == nullptr ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr),
            "--ca-file " + options_.caFile);
  }
  if (options_.credentials) {
    Require(mosquitto_username_pw_set(client_, options_.credentials->username.c_str(),
                                      options_.credentials->password.c_str()),
            "the broker's credentials");
  }
  // The will travels in the CONNECT packet, so it has to be set before the first connection. It is
  // sent with QoS 1 and retained.
  if (options_.will) {
    const std::string& payload = options_.will->second;
    Require(mosquitto_will_set(client_, options_.will->first.c_str(), static_cast<int>(payload.size()),
                               payload.data(), 1, true),
            "the last will " + options_.will->first);
  }
  mosquitto_connect_callback_set(client_, &MqttSession::OnConnect);
  mosquitto_message_callback_set(client_, &MqttSession::OnMessage);
  mosquitto_subscribe_callback_set(client_, &MqttSession::OnSubscribe);
  mosquitto_publish_callback_set(client_, &MqttSession::OnPublish);
}

void MqttSession::Start() {
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error& error) {
    throw HostError(kExitRefused, "starting the MQTT session", error.what());
  }
}

void MqttSession::Stop() {
  // A second caller waits here until the first has joined, then finds nothing left to join. This
  // cannot be mutex_, which the session's thread still needs while it is being joined.
  const std::lock_guard<std::mutex> once(stopMutex_);
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    // Set before the disconnect, so that Run takes the end of the loop for a stop and does not
    // report a loss.
    stopping_ = true;
  }
  changed_.notify_all();
  // Wakes the network loop; a session that is not connected answers that it has none.
  mosquitto_disconnect(client_);
  // Not joinable when Start was not called or an earlier Stop has joined already.
  if (thread_.joinable()) thread_.join();
}

bool MqttSession::Stopping() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return stopping_;
}

void MqttSession::Run() {
  std::chrono::milliseconds delay = kFirstDelay;
  for (;;) {
    const std::string why = Connection();
    std::unique_lock<std::mutex> hold(mutex_);
    if (stopping_ || refusal_) break;
    // Failed attempts are followed by waits of 0.5, 1, 2, 4, 8, 16 and then 30 seconds, as 32 is
    // capped. One accepted connection brings the next wait back to 0.5.
    if (accepted_) delay = kFirstDelay;
    accepted_ = false;
    // The listener runs without the lock, since Publish or Unacknowledged called from it would
    // take the lock again.
    hold.unlock();
    if (listener_.lost) listener_.lost(why);
    hold.lock();
    // A back-off, not a wait for another thread: Stop ends it at once.
    changed_.wait_for(hold, delay, [this] { return stopping_; });
    if (stopping_) break;
    delay = std::min(delay * 2, kLongestDelay);
  }
  // The refusal is copied under the lock and reported after it is released, as the last thing the
  // thread does.
  const std::optional<std::string> refusal = [this] {
    const std::lock_guard<std::mutex> hold(mutex_);
    return refusal_;
  }();
  if (refusal && listener_.refused) listener_.refused(*refusal);
}

std::string MqttSession::Connection() {
  // Success here means the connection is open and CONNECT is on its way; whether the broker
  // accepts comes later, through OnConnect in the loop.
  int code = mosquitto_connect(client_, options_.broker.host.c_str(), options_.broker.port, kKeepAliveSeconds);
  // Kept apart because the loop overwrites `code`, and the reason returned below differs for a
  // connection that was not opened.
  const bool opened = code == MOSQ_ERR_SUCCESS;
  while (code == MOSQ_ERR_SUCCESS && !Stopping()) code = mosquitto_loop(client_, kLoopMilliseconds, 1);
  // The state is cleared before Run reports the loss, so a listener that publishes from `lost`
  // gets false.
  Forget();
  if (code == MOSQ_ERR_TLS) {
    const std::lock_guard<std::mutex> hold(mutex_);
    // A certificate never accepted will not be on the next try either; after an accepted one
    // the broker may come back with a renewed certificate, so that is tried again.
    if (generation_ == 0) refusal_ = "the TLS handshake failed (is --ca-file the CA of the broker's certificate?)";
    return "TLS: " + ErrorText(code);
  }
  if (!opened) return "connecting: " + ErrorText(code);
  // A loop that ended without an error was told to stop.
  return code == MOSQ_ERR_SUCCESS || code == MOSQ_ERR_NO_CONN ? std::string("the broker closed the connection")
                                                              : ErrorText(code);
}

void MqttSession::Forget() {
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    connected_ = false;
    // These ids belong to the connection that ended; no acknowledgement for them is awaited any
    // more.
    unacknowledged_.clear();
    subscriptionsWaiting_.clear();
  }
  changed_.notify_all();
}

bool MqttSession::Publish(const std::string& topic, const std::string& payload, bool retain) {
  // Held across the call, so that the acknowledgement cannot come before the id is known.
  const std::lock_guard<std::mutex> hold(mutex_);
  if (!connected_) return false;
  int mid = 0;
  const int code = mosquitto_publish(client_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), 1, retain);
  if (code != MOSQ_ERR_SUCCESS) return false;
  // The id stays here until OnPublish removes it or Forget drops them all.
  unacknowledged_.insert(mid);
  return true;
}

size_t MqttSession::Unacknowledged() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return unacknowledged_.size();
}

bool MqttSession::WaitForAcks(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> hold(mutex_);
  // An empty set is not enough: Forget empties it when the connection is lost, so `connected_`
  // must hold too. With nothing outstanding on a live connection this returns true at once.
  return changed_.wait_for(hold, bound, [this] { return unacknowledged_.empty() && connected_; });
}

void MqttSession::OnConnect(mosquitto* client, void* self, int code) {
  auto* session = static_cast<MqttSession*>(self);
  if (code != 0) {
    // 3 (server unavailable) passes; the others would be refused again.
    if (code != 3) {
      // The refusal is recorded before the disconnect below ends the loop, so that Run finds it
      // and stops. For code 3 nothing is recorded, and Run tries again after the back-off.
      const std::lock_guard<std::mutex> hold(session->mutex_);
      session->refusal_ = std::string("the broker refused the login: ") + mosquitto_connack_string(code) +
                          " (the user and password come from --credentials FILE)";
    }
    mosquitto_disconnect(client);
    return;
  }
  uint64_t generation = 0;
  {
    const std::lock_guard<std::mutex> hold(session->mutex_);
    session->connected_ = true;
    session->accepted_ = true;
    // Counts accepted connections from 1; Connection reads 0 as a broker that has not accepted us
    // yet.
    generation = ++session->generation_;
    // With a clean session the broker forgets the subscriptions when the connection ends, so they
    // are made anew on each accept.
    for (const std::string& topic : session->options_.subscriptions) {
      int mid = 0;
      if (mosquitto_subscribe(client, &mid, topic.c_str(), 1) == MOSQ_ERR_SUCCESS) {
        session->subscriptionsWaiting_.insert(mid);
      }
    }
  }
  session->changed_.notify_all();
  if (session->listener_.connected) session->listener_.connected(generation);
  // Without subscriptions no acknowledgement will come to trigger this in OnSubscribe, so it is
  // reported here.
  if (session->options_.subscriptions.empty() && session->listener_.subscribed) session->listener_.subscribed();
}

void MqttSession::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* session = static_cast<MqttSession*>(self);
  if (!session->listener_.message || message->topic == nullptr) return;
  // The library frees the message after the callback, hence the copy. It goes by length, so zero
  // bytes survive, and a message without payload gives an empty string.
  std::string payload;
  if (message->payload != nullptr && message->payloadlen > 0) {
    payload.assign(static_cast<const char*>(message->payload), static_cast<size_t>(message->payloadlen));
  }
  session->listener_.message(message->topic, std::move(payload), message->retain);
}

void MqttSession::OnSubscribe(mosquitto*, void* self, int mid, int, const int*) {
  auto* session = static_cast<MqttSession*>(self);
  bool all = false;
  {
    const std::lock_guard<std::mutex> hold(session->mutex_);
    // Just the acknowledgement that removes the last waiting id counts: with ids 1 and 2 waiting,
    // the first leaves one and the second reports. An id that was not waiting reports nothing.
    all = session->subscriptionsWaiting_.erase(mid) == 1 && session->subscriptionsWaiting_.empty();
  }
  if (all && session->listener_.subscribed) session->listener_.subscribed();
}

void MqttSession::OnPublish(mosquitto*, void* self, int mid) {
  auto* session = static_cast<MqttSession*>(self);
  {
    const std::lock_guard<std::mutex> hold(session->mutex_);
    // With QoS 1 the library calls this once the broker has acknowledged. The id is removed before
    // the listener is told, so Unacknowledged no longer counts it there.
    session->unacknowledged_.erase(mid);
  }
  session->changed_.notify_all();
  if (session->listener_.acknowledged) session->listener_.acknowledged();
}

}  // namespace visasys
