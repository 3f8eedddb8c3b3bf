// A HiSLIP instrument (IVI-6.1, protocol 1.0, synchronized mode): a TCP listener on the
// instrument's address whose connections become the two channels of sessions. The
// synchronous channel opens with Initialize (sub-address "hislip0", any letter case; another
// gets FatalError 3), the asynchronous one with AsyncInitialize and the session id. Program
// messages come in Data and DataEnd (a message ends at a newline or at DataEnd) and each
// answer goes back as DataEnd with the id of the message it answers, in pieces of at most
// the client's maximum message size. The asynchronous channel answers AsyncMaximumMessageSize
// (the server takes messages of at most kHislipServerMaxMessage bytes), AsyncDeviceClear
// (input and unsent answers dropped; DeviceClearComplete on the synchronous channel is then
// acknowledged), AsyncStatusQuery (the status byte; MAV from an answer's sending until the
// client's next message with RMT delivered),
// AsyncLock (HislipLocks), AsyncLockInfo and AsyncRemoteLocalControl. A message longer than
// the server takes gets Error 4 and is skipped; bytes that are not HiSLIP get FatalError 1 and
// the session is closed. A session that goes (either channel closes) releases its lock. At
// most kHislipMostSessions sessions; one more gets FatalError 4.
//
// Start throws SimInstrError when the socket cannot be made (outside loopback, a network
// namespace of its own is needed). Thread-safety: one thread (the event loop's).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "kit/UniqueFd.h"
#include "tools/siminstr/EventLoop.h"
#include "tools/siminstr/HislipConnection.h"
#include "tools/siminstr/HislipLocks.h"
#include "tools/siminstr/MessageSplitter.h"
#include "tools/siminstr/RequestLog.h"
#include "tools/siminstr/ScpiDevice.h"

namespace siminstr {

constexpr uint64_t kHislipServerMaxMessage = uint64_t{1} << 20;
constexpr size_t kHislipMostSessions = 64;

class HislipEndpoint {
 public:
  HislipEndpoint(ScpiDevice& device, EventLoop& loop, RequestLog& log) : device_(device), loop_(loop), log_(log) {}
  ~HislipEndpoint();
  HislipEndpoint(const HislipEndpoint&) = delete;
  HislipEndpoint& operator=(const HislipEndpoint&) = delete;

  void Start();
  uint16_t port() const { return port_; }

 private:
  struct Session {
    int syncFd = -1;
    int asyncFd = -1;
    uint64_t clientMaxMessage = 0;  // 0: not told yet
    MessageSplitter input;
    // An answer went out and the client has not yet said (RMT delivered) that it was read.
    bool answerUnread = false;
  };

  void Accept();
  void OnEvents(int fd, short revents);
  void Dispatch(HislipConnection& connection, const HislipIncoming& message);
  void Initialize(HislipConnection& connection, const HislipIncoming& message);
  void AsyncInitialize(HislipConnection& connection, const HislipIncoming& message);
  void OnSync(uint16_t id, HislipConnection& connection, const HislipIncoming& message);
  void OnAsync(uint16_t id, HislipConnection& connection, const HislipIncoming& message);
  void OnLock(uint16_t id, HislipConnection& connection, const HislipIncoming& message);
  void Answer(Session& session, HislipConnection& connection, const std::string& answer, uint32_t messageId);
  void Refuse(HislipConnection& connection, zu::hislip::ErrorCode code, const std::string& text);
  void Fatal(HislipConnection& connection, zu::hislip::FatalCode code, const std::string& text);
  void Close(int fd);
  void SettleLocks();
  void ArmTimer();
  void Send(HislipConnection& connection);
  void Log(const HislipConnection& connection, const std::string& text);
  HislipConnection* Connection(int fd);

  ScpiDevice& device_;
  EventLoop& loop_;
  RequestLog& log_;
  kit::UniqueFd listener_;
  kit::UniqueFd timer_;  // timerfd: the first lock wait that times out
  uint16_t port_ = 0;
  std::map<int, std::unique_ptr<HislipConnection>> connections_;
  std::map<int, uint16_t> sessionOf_;  // the channels bound to a session
  std::map<uint16_t, Session> sessions_;
  uint16_t nextSessionId_ = 1;
  HislipLocks locks_;
};

}  // namespace siminstr
