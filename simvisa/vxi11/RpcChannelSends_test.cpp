// What the VXI-11 client puts on the wire, watched at its send(): every call of a link's life
// leaves in one send holding the whole record, on a socket with TCP_NODELAY. A peer that reads
// the record mark and waits for the rest would otherwise wait for our delayed acknowledgement
// (some 40 ms a call once the connection's quick acknowledgements are used up).
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "simvisa/vxi11/ScriptedRpcServerFixture.h"
#include "simvisa/vxi11/Vxi11Link.h"
#include "simvisa/vxi11/Vxi11Protocol.h"
#include "simvisa/vxi11/Vxi11Status.h"

namespace simvisa::vxi11 {
namespace {

using testing::AcceptedReply;
using testing::RpcAction;
using testing::RpcCall;
using testing::ScriptedRpcServer;

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  XdrWriter out;
  for (uint32_t w : words) out.PutUint32(w);
  return out.Release();
}

struct Sent {
  std::vector<uint8_t> bytes;
  int noDelay = -1;  // TCP_NODELAY of the socket it went out on
};

// Puts itself in as the channels' send() for its lifetime and keeps what each call sent.
class RecordedSends {
 public:
  RecordedSends() {
    current_ = this;
    SetSendForTesting(&Send);
  }
  ~RecordedSends() {
    SetSendForTesting(nullptr);
    current_ = nullptr;
  }
  const std::vector<Sent>& sends() const { return sends_; }

 private:
  static ssize_t Send(int fd, const void* data, size_t size, int flags) {
    const ssize_t n = ::send(fd, data, size, flags);
    if (n > 0) {
      Sent sent;
      const auto* bytes = static_cast<const uint8_t*>(data);
      sent.bytes.assign(bytes, bytes + n);
      int on = 0;
      socklen_t length = sizeof on;
      if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0) sent.noDelay = on != 0 ? 1 : 0;
      current_->sends_.push_back(std::move(sent));
    }
    return n;
  }
  static inline RecordedSends* current_ = nullptr;
  std::vector<Sent> sends_;
};

TEST(RpcChannelSends, EveryCallOfALinkGoesOutInOneSendOnANoDelaySocket) {
  ScriptedRpcServer core([](const RpcCall& call) -> RpcAction {
    switch (call.procedure) {
      case kProcCreateLink: return {AcceptedReply(call.xid, Words({0, 7, 0, 1024}))};
      case kProcDeviceWrite: return {AcceptedReply(call.xid, Words({0, 6}))};
      // error, reason END, "ok\n" with its padding.
      case kProcDeviceRead: return {AcceptedReply(call.xid, Words({0, kReasonEnd, 3, 0x6F6B0A00}))};
      case kProcDeviceReadStb: return {AcceptedReply(call.xid, Words({0, 0x10}))};
      default: return {AcceptedReply(call.xid, Words({0}))};  // clear, destroy_link
    }
  });
  ScriptedRpcServer portmapper([&core](const RpcCall& call) {
    return RpcAction{AcceptedReply(call.xid, Words({core.port()}))};
  });
  LinkAddress address;
  address.host = "127.0.0.1";
  address.portmapperPort = portmapper.port();

  RecordedSends recorded;
  {
    std::unique_ptr<Vxi11Link> link;
    ASSERT_EQ(Vxi11Link::Open(address, 2000, &link), kSuccess);
    const std::string query = "*IDN?\n";
    size_t written = 0;
    EXPECT_EQ(link->Write(reinterpret_cast<const uint8_t*>(query.data()), query.size(), true, 2000, &written),
              kSuccess);
    uint8_t buffer[16];
    ReadResult result;
    EXPECT_EQ(link->Read(buffer, sizeof buffer, false, 0, 2000, &result), kSuccess);
    EXPECT_EQ(result.count, 3u);
    uint8_t statusByte = 0;
    EXPECT_EQ(link->ReadStatusByte(2000, &statusByte), kSuccess);
    EXPECT_EQ(link->Clear(2000), kSuccess);
    EXPECT_EQ(link->Close(2000), kSuccess);
  }
  // GETPORT, create_link, device_write, device_read, device_readstb, device_clear, destroy_link.
  ASSERT_EQ(recorded.sends().size(), 7u);
  for (const Sent& sent : recorded.sends()) {
    ASSERT_GE(sent.bytes.size(), 4u);
    const uint32_t mark = (uint32_t{sent.bytes[0]} << 24) | (uint32_t{sent.bytes[1]} << 16) |
                          (uint32_t{sent.bytes[2]} << 8) | sent.bytes[3];
    EXPECT_NE(mark & 0x80000000u, 0u) << "not the last fragment";
    EXPECT_EQ(mark & 0x7FFFFFFFu, sent.bytes.size() - 4) << "a send of " << sent.bytes.size() << " bytes";
    EXPECT_EQ(sent.noDelay, 1) << "a send of " << sent.bytes.size() << " bytes";
  }
}

}  // namespace
}  // namespace simvisa::vxi11
