// "*IDN?" over VXI-11 (the core channel's create_link, device_write, device_read and
// destroy_link, ONC RPC over TCP with record marking).
#include <atomic>

#include "discovery/ExchangeProblem.h"
#include "discovery/Identification.h"
#include "discovery/OncRpc.h"
#include "discovery/TcpConnection.h"

namespace zu::discovery {

namespace {

constexpr uint32_t kCreateLink = 10;
constexpr uint32_t kDeviceWrite = 11;
constexpr uint32_t kDeviceRead = 12;
constexpr uint32_t kDestroyLink = 23;
constexpr uint32_t kFlagEnd = 0x08;
constexpr uint32_t kReasonEnd = 0x04;
// An identification is a line; anything far longer is no answer to "*IDN?".
constexpr size_t kMostAnswer = 4096;
constexpr size_t kMostRecord = 64 * 1024;
constexpr int kMostReads = 64;

std::atomic<uint32_t> nextXid{0x5a000000u};

class CoreChannel : public ExchangeProblem {
 public:
  CoreChannel(TcpConnection& connection, const Deadline& deadline) : connection_(connection), deadline_(deadline) {}

  // Calls `procedure`; the results, or nothing with the reason in problem().
  bool Call(uint32_t procedure, const Bytes& arguments, Bytes& results) {
    const uint32_t xid = nextXid.fetch_add(1);
    const Bytes record = RecordOf(RpcCall(xid, kVxi11Core, procedure, arguments));
    if (!connection_.WriteAll(record.data(), record.size(), deadline_)) return Fail(connection_.problem());
    std::string answer;
    for (bool last = false; !last;) {
      std::string header;
      if (!connection_.ReadExactly(header, kRecordMarkBytes, deadline_)) return Fail(connection_.problem());
      const RecordMark mark = ParseRecordMark(reinterpret_cast<const uint8_t*>(header.data()));
      last = mark.last;
      if (answer.size() + mark.length > kMostRecord) return Fail("an RPC record of more than 64 KiB");
      if (!connection_.ReadExactly(answer, mark.length, deadline_)) return Fail(connection_.problem());
    }
    const RpcReply reply = ParseReply(reinterpret_cast<const uint8_t*>(answer.data()), answer.size(), xid);
    if (!reply.accepted) return Fail(reply.problem);
    results = reply.results;
    return true;
  }

 private:
  TcpConnection& connection_;
  const Deadline& deadline_;
};

uint32_t IoTimeout(const Deadline& deadline) { return static_cast<uint32_t>(deadline.LeftMs()); }

}  // namespace

Identification IdentifyOverVxi11(const std::string& address, uint16_t corePort, const std::string& device,
                                 const Deadline& deadline) {
  Identification result;
  TcpConnection connection;
  if (!connection.Connect(address, corePort, deadline)) {
    result.problem = "VXI-11 core channel: " + connection.problem();
    return result;
  }
  CoreChannel channel(connection, deadline);
  auto failed = [&](const std::string& step, const std::string& why) {
    result.problem = "VXI-11 " + step + ": " + why;
    return result;
  };

  Bytes results;
  XdrWriter link;
  link.U32(0).U32(0).U32(0).Opaque(device);  // client id, no lock, lock timeout, device
  if (!channel.Call(kCreateLink, link.bytes(), results)) return failed("create_link", channel.problem());
  XdrReader created(results.data(), results.size());
  const std::optional<uint32_t> linkError = created.U32();
  const std::optional<uint32_t> linkId = created.U32();
  if (!linkError || !linkId) return failed("create_link", "reply cut short");
  if (*linkError != 0) return failed("create_link", "device error " + std::to_string(*linkError));

  XdrWriter write;
  write.U32(*linkId).U32(IoTimeout(deadline)).U32(0).U32(kFlagEnd).Opaque("*IDN?\n");
  if (!channel.Call(kDeviceWrite, write.bytes(), results)) return failed("device_write", channel.problem());
  XdrReader written(results.data(), results.size());
  const std::optional<uint32_t> writeError = written.U32();
  if (!writeError) return failed("device_write", "reply cut short");
  if (*writeError != 0) return failed("device_write", "device error " + std::to_string(*writeError));

  std::string answer;
  for (int reads = 0;; ++reads) {
    if (reads == kMostReads || answer.size() > kMostAnswer) return failed("device_read", "no end to the answer");
    XdrWriter read;
    read.U32(*linkId).U32(static_cast<uint32_t>(kMostAnswer)).U32(IoTimeout(deadline)).U32(0).U32(0).U32(0);
    if (!channel.Call(kDeviceRead, read.bytes(), results)) return failed("device_read", channel.problem());
    XdrReader got(results.data(), results.size());
    const std::optional<uint32_t> readError = got.U32();
    const std::optional<uint32_t> reason = got.U32();
    const std::optional<std::string> data = got.Opaque(kMostAnswer);
    if (!readError || !reason || !data) return failed("device_read", "reply cut short");
    if (*readError != 0) {
      return failed("device_read", *readError == 15 ? "no answer to *IDN? (I/O timeout, error 15)"
                                                    : "device error " + std::to_string(*readError));
    }
    answer += *data;
    if ((*reason & kReasonEnd) != 0) break;
  }
  XdrWriter destroy;
  destroy.U32(*linkId);
  channel.Call(kDestroyLink, destroy.bytes(), results);  // the answer is in; a failure here changes nothing
  result.text = TrimAnswer(answer);
  if (result.text.empty()) result.problem = "VXI-11: an empty answer to *IDN?";
  return result;
}

}  // namespace zu::discovery
