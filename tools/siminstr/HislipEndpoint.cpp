/*
 * Serves one simulated instrument over HiSLIP. A session joins two connections: Initialize creates
 * it on the synchronous one, AsyncInitialize attaches the asynchronous one by session id, and
 * sessionOf_ leads from either descriptor back to it. OnEvents cuts the input into messages,
 * Dispatch routes them, and the replies they queue are written by Send at the end. Send, Fatal and
 * Close may destroy a connection, so code that goes on afterwards looks it up again by descriptor.
 * Lock requests that must wait are answered later by SettleLocks, driven by a timer or by another
 * session's release or close.
 */
#include "tools/siminstr/HislipEndpoint.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "tools/siminstr/SimInstrError.h"
#include "tools/siminstr/Sockets.h"
#include "tools/siminstr/StreamEndpoints.h"

namespace siminstr {

namespace {

using zu::hislip::MessageType;

constexpr char kVendor[2] = {'Z', 'U'};
// The largest answer piece whatever the client takes.
constexpr uint64_t kMostAnswerPiece = uint64_t{1} << 20;

bool Is(const HislipIncoming& message, MessageType type) { return message.header.type == static_cast<uint8_t>(type); }

// Pads to two digits, so 5 becomes 0x05.
std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", value);
  return text;
}

}  // namespace

// The handlers in the loop capture this, so they have to go before the object does.
HislipEndpoint::~HislipEndpoint() {
  // The descriptors close with the members.
  for (const auto& [fd, connection] : connections_) loop_.Unwatch(fd);
  if (listener_) loop_.Unwatch(listener_.get());
  if (timer_) loop_.Unwatch(timer_.get());
}

void HislipEndpoint::Start() {
  const InstrumentDescription& instrument = device_.instrument();
  listener_ = BoundSocket(instrument.address, instrument.port, SOCK_STREAM);
  port_ = LocalPort(listener_.get());
  // If the peer leaves between poll and accept, a blocking accept would hold up the whole event
  // loop.
  if (::fcntl(listener_.get(), F_SETFL, O_NONBLOCK) != 0) ThrowSystemFailure("fcntl", errno);
  // The monotonic clock keeps lock waits independent of changes to the system time. The timer
  // starts disarmed; ArmTimer sets it.
  timer_.Reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!timer_) ThrowSystemFailure("timerfd_create", errno);
  loop_.Watch(listener_.get(), POLLIN, [this](short) { Accept(); });
  loop_.Watch(timer_.get(), POLLIN, [this](short) {
    uint64_t expirations = 0;
    // Reading resets the timer's readiness; without it poll would report the timer again at once.
    const ssize_t n = ::read(timer_.get(), &expirations, sizeof expirations);
    (void)n;  // EAGAIN: re-armed meanwhile
    SettleLocks();
  });
}

void HislipEndpoint::Log(const HislipConnection& connection, const std::string& text) {
  log_.Line(device_.instrument().name + " hislip " + connection.peer() + ": " + text);
}

// Returns null for a closed connection and also for a channel not attached yet, whose descriptor
// is negative.
HislipConnection* HislipEndpoint::Connection(int fd) {
  auto found = connections_.find(fd);
  return found == connections_.end() ? nullptr : found->second.get();
}

void HislipEndpoint::Accept() {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  const int fd = ::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;  // the peer left before accept, or a transient shortage: the next round retries
  auto connection = std::make_unique<HislipConnection>(fd, PeerText(reinterpret_cast<sockaddr*>(&peer)));
  Log(*connection, "connected");
  connections_[fd] = std::move(connection);
  // The handler keeps the descriptor number instead of a pointer, because the connection may be
  // destroyed before the event is handled.
  loop_.Watch(fd, POLLIN, [this, fd](short revents) { OnEvents(fd, revents); });
}

// Closes the connection, and with it the whole session, when the peer is gone. The reference
// passed in may therefore be dead on return.
void HislipEndpoint::Send(HislipConnection& connection) {
  const int fd = connection.fd();
  if (!connection.Flush()) {
    Close(fd);
    return;
  }
  // POLLOUT is asked for only while something is unsent; a socket with room would otherwise wake
  // the loop without end.
  const short events = connection.WantsToWrite() ? POLLIN | POLLOUT : POLLIN;
  loop_.Watch(fd, events, [this, fd](short revents) { OnEvents(fd, revents); });
}

// Writes first, then reads one chunk and handles each whole message it completes.
void HislipEndpoint::OnEvents(int fd, short revents) {
  HislipConnection* connection = Connection(fd);
  if (connection == nullptr) return;
  if ((revents & POLLOUT) != 0) {
    Send(*connection);
    if ((connection = Connection(fd)) == nullptr) return;
  }
  // Hangups and errors go through Receive too, since recv is what tells whether data is left or
  // the connection has ended.
  if ((revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
  if (!connection->Receive()) {
    Close(fd);
    return;
  }
  for (;;) {
    HislipIncoming message;
    // The server's limit counts the header, while NextMessage wants the payload's limit alone.
    const HislipConnection::Next next = connection->NextMessage(kHislipServerMaxMessage - zu::hislip::kHeaderBytes, &message);
    if (next == HislipConnection::Next::kNone) break;
    if (next == HislipConnection::Next::kNotHislip) {
      Fatal(*connection, zu::hislip::FatalCode::kPoorlyFormedHeader, "poorly formed message header");
      return;
    }
    if (next == HislipConnection::Next::kTooLong) {
      // An oversized message is not fatal: its payload is skipped and the session goes on with the
      // next message.
      Refuse(*connection, zu::hislip::ErrorCode::kMessageTooLarge,
             zu::hislip::MessageTypeName(message.header.type) + " of " + std::to_string(message.header.payloadLength) +
                 " bytes is larger than the server takes");
    } else {
      Dispatch(*connection, message);
    }
    // Handling a message may have closed this connection, by a fatal error or through the
    // session's other channel.
    if ((connection = Connection(fd)) == nullptr) return;
  }
  // Sends what the loop above queued, and sets the events to watch for.
  Send(*connection);
}

// The first message on a connection fixes its role. From then on sessionOf_ knows it, and a second
// Initialize is refused as a message its channel does not take.
void HislipEndpoint::Dispatch(HislipConnection& connection, const HislipIncoming& message) {
  auto bound = sessionOf_.find(connection.fd());
  if (bound == sessionOf_.end()) {
    if (Is(message, MessageType::kInitialize)) {
      Initialize(connection, message);
    } else if (Is(message, MessageType::kAsyncInitialize)) {
      AsyncInitialize(connection, message);
    } else {
      Fatal(connection, zu::hislip::FatalCode::kInvalidInitialization,
            zu::hislip::MessageTypeName(message.header.type) + " before Initialize");
    }
    return;
  }
  const uint16_t id = bound->second;
  if (sessions_[id].syncFd == connection.fd()) {
    OnSync(id, connection, message);
  } else {
    OnAsync(id, connection, message);
  }
}

void HislipEndpoint::Initialize(HislipConnection& connection, const HislipIncoming& message) {
  const std::string& subAddress = message.payload;
  // strcasecmp stops at the first zero byte, so the size test is what refuses a payload that
  // carries more bytes after one.
  if (::strcasecmp(subAddress.c_str(), zu::hislip::kDefaultSubAddress) != 0 || subAddress.size() != 7) {
    Log(connection, "Initialize \"" + Printable(subAddress) + "\" -> FatalError (no such sub-address)");
    Fatal(connection, zu::hislip::FatalCode::kInvalidInitialization, "no sub-address " + subAddress);
    return;
  }
  // Besides bounding memory, the limit lets the search below find a free id; it has to stay under
  // the 65535 nonzero 16-bit ids.
  if (sessions_.size() >= kHislipMostSessions) {
    Fatal(connection, zu::hislip::FatalCode::kMaximumClients, "too many sessions");
    return;
  }
  while (sessions_.count(nextSessionId_) != 0 || nextSessionId_ == 0) ++nextSessionId_;
  const uint16_t id = nextSessionId_++;
  sessions_[id].syncFd = connection.fd();
  sessionOf_[connection.fd()] = id;
  connection.Queue(MessageType::kInitializeResponse, 0, zu::hislip::InitializeResponseParameter(zu::hislip::kProtocolVersion, id));
  // The client's version is only logged, major in the high byte: 0x0100 shows as 1.0. The response
  // carries the server's own version whatever was asked.
  const uint16_t version = zu::hislip::HighHalf(message.header.parameter);
  Log(connection, "Initialize \"" + Printable(subAddress) + "\" version " + std::to_string(version >> 8) + "." +
                      std::to_string(version & 0xff) + " -> session " + std::to_string(id));
}

// The client names its session by the id it got from InitializeResponse, sent back in the low half
// of the parameter.
void HislipEndpoint::AsyncInitialize(HislipConnection& connection, const HislipIncoming& message) {
  const uint16_t id = zu::hislip::LowHalf(message.header.parameter);
  auto session = sessions_.find(id);
  // A session takes one asynchronous connection; a second would displace the first, which would
  // then no longer get lock answers.
  if (session == sessions_.end() || session->second.asyncFd >= 0) {
    Log(connection, "AsyncInitialize session " + std::to_string(id) + " -> FatalError (no such session)");
    Fatal(connection, zu::hislip::FatalCode::kInvalidInitialization, "no session " + std::to_string(id));
    return;
  }
  session->second.asyncFd = connection.fd();
  sessionOf_[connection.fd()] = id;
  connection.Queue(MessageType::kAsyncInitializeResponse, 0, zu::hislip::InitializeParameter(0, kVendor));
  Log(connection, "AsyncInitialize session " + std::to_string(id));
}

// Splits an answer into pieces the client accepts, each carrying the id of the message it answers.
void HislipEndpoint::Answer(Session& session, HislipConnection& connection, const std::string& answer,
                            uint32_t messageId) {
  uint64_t most = kMostAnswerPiece;
  // The client's limit includes the header. Until the client has stated one, or if it leaves no
  // room for payload, only the server's own cap applies.
  if (session.clientMaxMessage > zu::hislip::kHeaderBytes) {
    most = std::min(most, session.clientMaxMessage - zu::hislip::kHeaderBytes);
  }
  size_t offset = 0;
  // With pieces of at most 1000 bytes, 2500 bytes go out as Data 1000, Data 1000 and DataEnd 500.
  // The body runs at least once, so even an empty answer would get its DataEnd.
  do {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(answer.size() - offset, most));
    const bool last = offset + piece == answer.size();
    connection.Queue(last ? MessageType::kDataEnd : MessageType::kData, 0, messageId, answer.substr(offset, piece));
    offset += piece;
  } while (offset < answer.size());
  // Reported through the status byte until the client says it has the answer or clears the device.
  session.answerUnread = true;
}

void HislipEndpoint::OnSync(uint16_t id, HislipConnection& connection, const HislipIncoming& message) {
  Session& session = sessions_[id];
  if (Is(message, MessageType::kData) || Is(message, MessageType::kDataEnd)) {
    // The flag concerns earlier answers, so it is handled before this payload can produce a new
    // one.
    if ((message.header.control & zu::hislip::kRmtDelivered) != 0) session.answerUnread = false;
    std::vector<std::string> messages = session.input.Feed(message.payload.data(), message.payload.size());
    if (Is(message, MessageType::kDataEnd)) {
      // DataEnd ends a message even without a terminator in the text. After plain Data, an
      // unfinished piece stays in session.input for the next payload.
      std::string rest = session.input.TakeRest();
      if (!rest.empty()) messages.push_back(std::move(rest));
    }
    for (const std::string& text : messages) {
      const std::string answer = AnswerMessage(device_, log_, connection.peer(), text);
      if (!answer.empty()) Answer(session, connection, answer, message.header.parameter);
    }
  } else if (Is(message, MessageType::kDeviceClearComplete)) {
    // Synchronized mode only: the feature bits asked for are answered with none.
    connection.Queue(MessageType::kDeviceClearAcknowledge, 0, 0);
    Log(connection, "DeviceClearComplete " + Hex(message.header.control) + " -> DeviceClearAcknowledge 0x00");
  } else if (Is(message, MessageType::kTrigger)) {
    // Only logged; no reply is queued.
    Log(connection, "Trigger");
  } else {
    Refuse(connection, zu::hislip::ErrorCode::kUnrecognizedMessageType,
           zu::hislip::MessageTypeName(message.header.type) + " on the synchronous channel");
  }
}

void HislipEndpoint::OnAsync(uint16_t id, HislipConnection& connection, const HislipIncoming& message) {
  Session& session = sessions_[id];
  // Null when the synchronous connection is gone, hence the test before its queue is dropped.
  HislipConnection* sync = Connection(session.syncFd);
  if (Is(message, MessageType::kAsyncMaximumMessageSize)) {
    if (!zu::hislip::DecodeSize(reinterpret_cast<const uint8_t*>(message.payload.data()), message.payload.size(),
                                &session.clientMaxMessage)) {
      Refuse(connection, zu::hislip::ErrorCode::kUnidentified, "AsyncMaximumMessageSize needs 8 bytes");
      return;
    }
    // The size sent is the whole message's, header included, matching the limit OnEvents enforces.
    const std::vector<uint8_t> ours = zu::hislip::EncodeSize(kHislipServerMaxMessage);
    connection.Queue(MessageType::kAsyncMaximumMessageSizeResponse, 0, 0, std::string(ours.begin(), ours.end()));
    Log(connection, "AsyncMaximumMessageSize " + std::to_string(session.clientMaxMessage) + " -> " +
                        std::to_string(kHislipServerMaxMessage));
  } else if (Is(message, MessageType::kAsyncDeviceClear)) {
    // A clear discards both directions: the half-received input here, and below the answers not
    // yet begun on the synchronous channel. The client then completes it there with
    // DeviceClearComplete.
    session.input.TakeRest();
    session.answerUnread = false;
    if (sync != nullptr) sync->DropQueued();
    connection.Queue(MessageType::kAsyncDeviceClearAcknowledge, 0, 0);
    Log(connection, "AsyncDeviceClear -> AsyncDeviceClearAcknowledge 0x00");
  } else if (Is(message, MessageType::kAsyncStatusQuery)) {
    const bool delivered = (message.header.control & zu::hislip::kRmtDelivered) != 0;
    // Cleared before the status byte is built, so an answer just reported as delivered no longer
    // counts as unread.
    if (delivered) session.answerUnread = false;
    const uint8_t status = device_.StatusByte(session.answerUnread);
    connection.Queue(MessageType::kAsyncStatusResponse, status, 0);
    Log(connection, std::string("AsyncStatusQuery") + (delivered ? " (RMT delivered)" : "") + " -> " + Hex(status));
  } else if (Is(message, MessageType::kAsyncLock)) {
    OnLock(id, connection, message);
  } else if (Is(message, MessageType::kAsyncLockInfo)) {
    connection.Queue(MessageType::kAsyncLockInfoResponse, locks_.exclusiveHeld() ? 1 : 0,
                     static_cast<uint32_t>(locks_.holders()));
    Log(connection, "AsyncLockInfo -> " + std::to_string(locks_.holders()) + " holder(s)");
  } else if (Is(message, MessageType::kAsyncRemoteLocalControl)) {
    connection.Queue(MessageType::kAsyncRemoteLocalResponse, 0, 0);
    Log(connection, "AsyncRemoteLocalControl " + std::to_string(message.header.control));
  } else {
    Refuse(connection, zu::hislip::ErrorCode::kUnrecognizedMessageType,
           zu::hislip::MessageTypeName(message.header.type) + " on the asynchronous channel");
  }
}

void HislipEndpoint::OnLock(uint16_t id, HislipConnection& connection, const HislipIncoming& message) {
  if (message.header.control == zu::hislip::kLockRelease) {
    const zu::hislip::LockResult result = locks_.Release(id);
    connection.Queue(MessageType::kAsyncLockResponse, static_cast<uint8_t>(result), 0);
    Log(connection, std::string("AsyncLock release -> ") +
                        (result == zu::hislip::LockResult::kError ? "error (not locked)" : "released"));
    // Comes last because a release may grant the lock to waiting sessions, and sending them their
    // answers may close connections.
    SettleLocks();
    return;
  }
  if (message.header.control != zu::hislip::kLockRequest) {
    Refuse(connection, zu::hislip::ErrorCode::kUnrecognizedControlCode, "AsyncLock control " + Hex(message.header.control));
    return;
  }
  // The payload is the lock string: empty asks for the exclusive lock, anything else for a shared
  // one under that name. The parameter is how long the client will wait.
  const std::string what = (message.payload.empty() ? std::string("exclusive") : "shared \"" + Printable(message.payload) + "\"") +
                           " " + std::to_string(message.header.parameter) + " ms";
  switch (locks_.Request(id, message.payload, message.header.parameter, HislipLocks::Clock::now())) {
    case HislipLocks::Outcome::kGranted:
      connection.Queue(MessageType::kAsyncLockResponse, static_cast<uint8_t>(zu::hislip::LockResult::kSuccess), 0);
      Log(connection, "AsyncLock " + what + " -> granted");
      break;
    case HislipLocks::Outcome::kRefused:
      connection.Queue(MessageType::kAsyncLockResponse, static_cast<uint8_t>(zu::hislip::LockResult::kFailure), 0);
      Log(connection, "AsyncLock " + what + " -> refused (held by another session)");
      break;
    // No response is queued now; SettleLocks sends it once the lock is granted or the wait runs
    // out.
    case HislipLocks::Outcome::kWaiting:
      Log(connection, "AsyncLock " + what + " -> waiting");
      ArmTimer();
      break;
  }
}

// Answers the waits that have ended. It runs when the timer fires, after a release and after a
// session closes.
void HislipEndpoint::SettleLocks() {
  for (const auto& [id, result] : locks_.Settle(HislipLocks::Clock::now())) {
    // Looked up for each result, because a failed Send in this loop closes a session and may
    // remove one that is still to come.
    auto session = sessions_.find(id);
    HislipConnection* async = session == sessions_.end() ? nullptr : Connection(session->second.asyncFd);
    if (async == nullptr) continue;
    async->Queue(MessageType::kAsyncLockResponse, static_cast<uint8_t>(result), 0);
    Log(*async, std::string("AsyncLock -> ") + (result == zu::hislip::LockResult::kSuccess ? "granted" : "timed out"));
    Send(*async);
  }
  // The deadlines may have changed, so the timer is set for the nearest one left.
  ArmTimer();
}

void HislipEndpoint::ArmTimer() {
  // All zero disarms the timer, which is what happens when no wait has a deadline.
  itimerspec when{};
  if (const auto deadline = locks_.NextDeadline()) {
    // A deadline already past would give zero or less, and zero would disarm the timer; 1 ns makes
    // it fire at once.
    const auto left = std::max<int64_t>(
        1, std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - HislipLocks::Clock::now()).count());
    // 2500000000 ns left becomes 2 s and 500000000 ns.
    when.it_value.tv_sec = static_cast<time_t>(left / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(left % 1000000000);
  }
  if (::timerfd_settime(timer_.get(), 0, &when, nullptr) != 0) {
    log_.Line(device_.instrument().name + " hislip: timerfd_settime failed; lock waits end at the next request");
  }
}

// Only queues the error, and the connection stays open; the caller's later Send writes it.
void HislipEndpoint::Refuse(HislipConnection& connection, zu::hislip::ErrorCode code, const std::string& text) {
  connection.Queue(MessageType::kError, static_cast<uint8_t>(code), 0, text);
  Log(connection, "Error " + std::to_string(static_cast<int>(code)) + ": " + text);
}

// Destroys the connection before returning, so callers must not touch it afterwards.
void HislipEndpoint::Fatal(HislipConnection& connection, zu::hislip::FatalCode code, const std::string& text) {
  connection.Queue(MessageType::kFatalError, static_cast<uint8_t>(code), 0, text);
  Log(connection, "FatalError " + std::to_string(static_cast<int>(code)) + ": " + text);
  connection.Flush();  // what the socket takes; the connection closes either way
  Close(connection.fd());
}

// Ends a whole session when either of its channels closes; a connection that never joined one is
// closed alone.
void HislipEndpoint::Close(int fd) {
  std::vector<int> closing{fd};
  auto bound = sessionOf_.find(fd);
  const bool wasSession = bound != sessionOf_.end();
  if (wasSession) {
    const uint16_t id = bound->second;
    const Session& session = sessions_[id];
    // Both descriptors are collected before the erase below, which ends the life of the session
    // reference.
    for (int channel : {session.syncFd, session.asyncFd}) {
      if (channel >= 0 && channel != fd) closing.push_back(channel);
    }
    // Gives up the session's locks and waits, so that others can be granted at the end.
    locks_.Forget(id);
    sessions_.erase(id);
    log_.Line(device_.instrument().name + " hislip: session " + std::to_string(id) + " closed");
  }
  for (int channel : closing) {
    if (HislipConnection* connection = Connection(channel)) Log(*connection, "closed");
    // Unwatched before the descriptor closes, since the system may hand the same number to the
    // next connection.
    loop_.Unwatch(channel);
    sessionOf_.erase(channel);
    connections_.erase(channel);  // closes it
  }
  // Runs after the maps are up to date, because a failed Send to a waiting session re-enters
  // Close.
  if (wasSession) SettleLocks();
}

}  // namespace siminstr
