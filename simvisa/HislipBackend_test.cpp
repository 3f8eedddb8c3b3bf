// The HiSLIP client (HislipSession, HislipBackend) against zu-siminstr's instrument for the
// async lock, and against small servers written here for what a sound server never does: a
// header that is not HiSLIP, a payload longer than allowed, Error and FatalError, a peer
// that closes in the middle of an answer. Also: every message leaves in one sendmsg.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "simvisa/HislipBackend.h"
#include "simvisa/HislipInstrumentFixture.h"
#include "simvisa/TestSupport.h"
#include "simvisa/VisaConstants.h"

namespace simvisa {
namespace testing {
namespace {

using zu::hislip::MessageType;

std::string Message(MessageType type, uint8_t control, uint32_t parameter, const std::string& payload = "") {
  const std::vector<uint8_t> bytes = zu::hislip::EncodeMessage(type, control, parameter, payload.data(), payload.size());
  return std::string(bytes.begin(), bytes.end());
}

// A server of the test's own: it answers the opening exchange of both channels, then plays
// script on the synchronous channel (given what arrived there first, if it waits for it).
class ScriptedServer {
 public:
  explicit ScriptedServer(std::function<void(int sync, int async)> script)
      : thread_([this, script] { Serve(script); }) {}
  ~ScriptedServer() { thread_.join(); }
  int port() const { return listener_.port(); }

 private:
  void Serve(const std::function<void(int, int)>& script) {
    const int sync = listener_.Accept(5000);
    if (sync < 0) return;
    ReceiveUpTo(sync, zu::hislip::kHeaderBytes + 7, 5000);  // Initialize "hislip0"
    SendAll(sync, Message(MessageType::kInitializeResponse, 0, zu::hislip::InitializeResponseParameter(0x0100, 7)));
    const int async = listener_.Accept(5000);
    if (async >= 0) {
      ReceiveUpTo(async, zu::hislip::kHeaderBytes, 5000);  // AsyncInitialize
      SendAll(async, Message(MessageType::kAsyncInitializeResponse, 0, 0));
      ReceiveUpTo(async, zu::hislip::kHeaderBytes + 8, 5000);  // AsyncMaximumMessageSize
      const std::vector<uint8_t> size = zu::hislip::EncodeSize(4096);
      SendAll(async, Message(MessageType::kAsyncMaximumMessageSizeResponse, 0, 0, std::string(size.begin(), size.end())));
      script(sync, async);
      ::close(async);
    }
    ::close(sync);
  }

  LoopbackListener listener_;
  std::thread thread_;
};

std::unique_ptr<HislipBackend> Connect(int port, ViStatus* status) {
  HislipAddress address;
  address.host = "127.0.0.1";
  address.port = static_cast<uint16_t>(port);
  std::unique_ptr<HislipSession> session;
  *status = HislipSession::Open(address, 5000, &session);
  return session ? std::make_unique<HislipBackend>(std::move(session)) : nullptr;
}

TransferSettings Within(uint32_t ms) {
  TransferSettings settings;
  settings.timeoutMs = ms;
  return settings;
}

struct HostileCase {
  const char* what;
  std::string reply;  // sent on the synchronous channel after the query arrived
  ViStatus readStatus;
  std::string readBytes;
  ViStatus nextStatus;  // of a second read
  bool hangUp;          // the server closes right after its reply
};

const HostileCase kHostile[] = {
    {"a header that is not HiSLIP", "XS" + std::string(14, '\0'), kErrorIo, "", kErrorConnLost, false},
    {"a payload longer than the client takes",
     std::string("HS\x07\x00\x00\x00\x00\x00\x00\x00\x00\x00\x7f\xff\xff\xff", 16), kErrorIo, "", kErrorConnLost, false},
    {"Error: the session goes on", Message(MessageType::kError, 4, 0, "too large") +
                                       Message(MessageType::kDataEnd, 0, 0xffffff00u, "ok\n"),
     kErrorIo, "", kSuccess, false},
    {"FatalError: the session is lost", Message(MessageType::kFatalError, 1, 0, "poorly formed"), kErrorIo, "",
     kErrorConnLost, true},
    {"a peer that closes in the middle of an answer",
     std::string("HS\x07\x00\xff\xff\xff\x00\x00\x00\x00\x00\x00\x00\x00\x64", 16) + "partial", kErrorConnLost,
     "partial", kErrorConnLost, true},
    {"a message the synchronous channel never carries", Message(MessageType::kAsyncLockResponse, 1, 0), kErrorIo, "",
     kErrorConnLost, false},
};

TEST(HislipBackendTest, RepliesThatBreakTheProtocolFailTheReadAndNothingIsStoredPastIt) {
  for (const HostileCase& c : kHostile) {
    SCOPED_TRACE(c.what);
    ScriptedServer server([&](int sync, int) {
      ReceiveUpTo(sync, zu::hislip::kHeaderBytes + 6, 5000);  // the query
      SendAll(sync, c.reply);
      if (c.hangUp) ::shutdown(sync, SHUT_RDWR);
      ReceiveUpTo(sync, 1, 1000);  // the client's close ends the wait
    });
    ViStatus status = kSuccess;
    std::unique_ptr<HislipBackend> backend = Connect(server.port(), &status);
    ASSERT_EQ(status, kSuccess);
    size_t written = 0;
    ASSERT_EQ(backend->Write(reinterpret_cast<const uint8_t*>("*IDN?\n"), 6, Within(2000), &written), kSuccess);
    std::string buffer(16, '\0');
    size_t got = 0;
    EXPECT_EQ(backend->Read(reinterpret_cast<uint8_t*>(buffer.data()), 8, Within(2000), &got), c.readStatus);
    EXPECT_EQ(buffer.substr(0, got), c.readBytes);
    EXPECT_EQ(buffer.substr(8), std::string(8, '\0'));
    EXPECT_EQ(backend->Read(reinterpret_cast<uint8_t*>(buffer.data()), 8, Within(300), &got), c.nextStatus);
    backend.reset();
  }
}

std::atomic<int> g_sends{0};
ssize_t CountingSend(int fd, const msghdr* message, int flags) {
  ++g_sends;
  return ::sendmsg(fd, message, flags);
}

TEST(HislipBackendTest, EveryMessageLeavesInOneSend) {
  ScriptedServer server([&](int sync, int) {
    ReceiveUpTo(sync, zu::hislip::kHeaderBytes * 2 + 6000, 5000);  // the two messages of a 6000-byte write
    SendAll(sync, Message(MessageType::kDataEnd, 0, 0xffffff02u, "x\n"));
    ReceiveUpTo(sync, 1, 1000);
  });
  SetHislipSendForTesting(CountingSend);
  g_sends = 0;
  ViStatus status = kSuccess;
  std::unique_ptr<HislipBackend> backend = Connect(server.port(), &status);
  ASSERT_EQ(status, kSuccess);
  EXPECT_EQ(g_sends.load(), 3) << "Initialize, AsyncInitialize, AsyncMaximumMessageSize";
  // The server takes messages of 4096 bytes, header included: a 6000-byte write is two.
  const std::string data(6000, 'd');
  size_t written = 0;
  ASSERT_EQ(backend->Write(reinterpret_cast<const uint8_t*>(data.data()), data.size(), Within(2000), &written), kSuccess);
  EXPECT_EQ(written, data.size());
  EXPECT_EQ(g_sends.load(), 5);
  std::string buffer(8, '\0');
  size_t got = 0;
  EXPECT_EQ(backend->Read(reinterpret_cast<uint8_t*>(buffer.data()), 8, Within(2000), &got), kSuccess);
  SetHislipSendForTesting(nullptr);
  backend.reset();
}

TEST(HislipBackendTest, TheAsyncLockIsExclusiveOrSharedAndWaitsForItsTimeOut) {
  TempDir dir;
  HislipInstrument instrument(dir);
  ASSERT_NE(instrument.port(), 0);
  ViStatus status = kSuccess;
  std::unique_ptr<HislipBackend> first = Connect(instrument.port(), &status);
  ASSERT_EQ(status, kSuccess);
  std::unique_ptr<HislipBackend> second = Connect(instrument.port(), &status);
  ASSERT_EQ(status, kSuccess);

  EXPECT_EQ(second->UnlockDevice(), Status(0xBFFF009Cu)) << "nothing to release";
  ASSERT_EQ(first->LockDevice(true, "", 0), kSuccess);
  EXPECT_EQ(second->LockDevice(true, "", 0), kErrorTimeout);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(second->LockDevice(false, "k", 200), kErrorTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
  ASSERT_EQ(first->UnlockDevice(), kSuccess);

  // Shared under one key: both hold it; an exclusive request of a third waits for both.
  ASSERT_EQ(first->LockDevice(false, "k", 0), kSuccess);
  ASSERT_EQ(second->LockDevice(false, "k", 0), kSuccess);
  std::unique_ptr<HislipBackend> third = Connect(instrument.port(), &status);
  ASSERT_EQ(status, kSuccess);
  EXPECT_EQ(third->LockDevice(false, "other", 0), kErrorTimeout);
  ASSERT_EQ(first->UnlockDevice(), kSuccess);
  // The last holder goes away: the lock is released with its session.
  second.reset();
  EXPECT_EQ(third->LockDevice(true, "", 5000), kSuccess);
  EXPECT_EQ(first->LockDevice(true, "", 0), kErrorTimeout);
  EXPECT_EQ(third->UnlockDevice(), kSuccess);
  EXPECT_EQ(first->LockDevice(true, "", 0), kSuccess);
  first.reset();
  third.reset();
  const std::string log = instrument.Log();
  EXPECT_NE(log.find("AsyncLock exclusive 0 ms -> refused"), std::string::npos) << log;
  EXPECT_NE(log.find("AsyncLock shared \"k\" 200 ms -> waiting"), std::string::npos) << log;
  EXPECT_NE(log.find("AsyncLock -> timed out"), std::string::npos) << log;
}

}  // namespace
}  // namespace testing
}  // namespace simvisa
