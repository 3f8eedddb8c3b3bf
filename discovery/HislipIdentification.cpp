// "*IDN?" over HiSLIP: Initialize on the synchronous channel (sub-address hislip0),
// AsyncInitialize on the asynchronous one with the session id the instrument gave, then the
// query as one DataEnd and its answer up to the DataEnd that ends it.
#include <string>

#include "discovery/ExchangeProblem.h"
#include "discovery/Identification.h"
#include "discovery/TcpConnection.h"
#include "protocol/HislipMessage.h"

namespace zu::discovery {

namespace {

using hislip::MessageType;

constexpr char kVendor[2] = {'Z', 'U'};
// An identification is a line; anything far longer is no answer to "*IDN?".
constexpr size_t kMostAnswer = 4096;
constexpr int kMostMessages = 64;

class HislipChannel : public ExchangeProblem {
 public:
  HislipChannel(TcpConnection& connection, const Deadline& deadline) : connection_(connection), deadline_(deadline) {}

  // One message, header and payload in one write.
  bool Send(MessageType type, uint32_t parameter, const std::string& payload = "") {
    const std::vector<uint8_t> message = hislip::EncodeMessage(type, 0, parameter, payload.data(), payload.size());
    return connection_.WriteAll(message.data(), message.size(), deadline_) || Fail(connection_.problem());
  }

  // The next message; its payload at most kMostAnswer bytes.
  bool Receive(hislip::Header& header, std::string& payload) {
    std::string bytes;
    if (!connection_.ReadExactly(bytes, hislip::kHeaderBytes, deadline_)) return Fail(connection_.problem());
    switch (hislip::DecodeHeader(reinterpret_cast<const uint8_t*>(bytes.data()), kMostAnswer, &header)) {
      case hislip::DecodeStatus::kBadPrologue: return Fail("not a HiSLIP message");
      case hislip::DecodeStatus::kTooLong: return Fail("a message of more than 4 KiB");
      case hislip::DecodeStatus::kOk: break;
    }
    payload.clear();
    if (!connection_.ReadExactly(payload, static_cast<size_t>(header.payloadLength), deadline_)) {
      return Fail(connection_.problem());
    }
    return true;
  }

  // The next message, which must be of type `expected` (an Error or FatalError says why not).
  bool Expect(MessageType expected, hislip::Header& header, std::string& payload) {
    if (!Receive(header, payload)) return false;
    if (header.type == static_cast<uint8_t>(expected)) return true;
    return Unexpected(header, payload);
  }

  bool Unexpected(const hislip::Header& header, const std::string& payload) {
    if (header.type == static_cast<uint8_t>(MessageType::kError) ||
        header.type == static_cast<uint8_t>(MessageType::kFatalError)) {
      return Fail(hislip::MessageTypeName(header.type) + " " + std::to_string(header.control) + " \"" + payload + "\"");
    }
    return Fail("unexpected " + hislip::MessageTypeName(header.type));
  }


 private:
  TcpConnection& connection_;
  const Deadline& deadline_;
};

// Reads Data and DataEnd messages until DataEnd; the answer, or false.
bool ReadAnswer(HislipChannel& sync, std::string& answer) {
  for (int messages = 0; messages < kMostMessages; ++messages) {
    hislip::Header header;
    std::string payload;
    if (!sync.Receive(header, payload)) return false;
    const bool data = header.type == static_cast<uint8_t>(MessageType::kData);
    const bool end = header.type == static_cast<uint8_t>(MessageType::kDataEnd);
    if (!data && !end) return sync.Unexpected(header, payload);
    answer += payload;
    if (answer.size() > kMostAnswer) return sync.Fail("no end to the answer");
    if (end) return true;
  }
  return sync.Fail("no end to the answer");
}

}  // namespace

Identification IdentifyOverHislip(const std::string& address, uint16_t port, const Deadline& deadline) {
  Identification result;
  auto failed = [&](const std::string& step, const std::string& why) {
    result.problem = "HiSLIP " + step + ": " + why;
    return result;
  };
  TcpConnection syncConnection, asyncConnection;
  if (!syncConnection.Connect(address, port, deadline)) return failed("synchronous channel", syncConnection.problem());
  HislipChannel sync(syncConnection, deadline);
  hislip::Header header;
  std::string payload;
  if (!sync.Send(MessageType::kInitialize, hislip::InitializeParameter(hislip::kProtocolVersion, kVendor),
                 hislip::kDefaultSubAddress) ||
      !sync.Expect(MessageType::kInitializeResponse, header, payload)) {
    return failed("Initialize", sync.problem());
  }
  const uint16_t session = hislip::LowHalf(header.parameter);
  if (!asyncConnection.Connect(address, port, deadline)) return failed("asynchronous channel", asyncConnection.problem());
  HislipChannel async(asyncConnection, deadline);
  if (!async.Send(MessageType::kAsyncInitialize, session) ||
      !async.Expect(MessageType::kAsyncInitializeResponse, header, payload)) {
    return failed("AsyncInitialize", async.problem());
  }
  std::string answer;
  if (!sync.Send(MessageType::kDataEnd, hislip::kFirstMessageId, "*IDN?\n")) return failed("DataEnd", sync.problem());
  if (!ReadAnswer(sync, answer)) return failed("answer", sync.problem());
  result.text = TrimAnswer(answer);
  if (result.text.empty()) result.problem = "HiSLIP: an empty answer to *IDN?";
  return result;
}

}  // namespace zu::discovery
