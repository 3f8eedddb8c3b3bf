#include "simvisa/vxi11/RpcChannel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "simvisa/vxi11/Vxi11Status.h"
#include "simvisa/vxi11/Xdr.h"

namespace simvisa::vxi11 {

namespace {

// ONC RPC's words and record marking, written here again on purpose: this library stands in
// for an outside VISA library, so it shares no code with the discovery library or the
// simulated instruments it talks to, and a fault in one side cannot hide in the other.
constexpr uint32_t kMsgCall = 0;
constexpr uint32_t kMsgReply = 1;
constexpr uint32_t kRpcVersion = 2;
constexpr uint32_t kAuthNone = 0;
constexpr uint32_t kReplyAccepted = 0;
constexpr uint32_t kAcceptSuccess = 0;
constexpr uint32_t kAcceptProgUnavail = 1;
constexpr uint32_t kAcceptProgMismatch = 2;
constexpr uint32_t kAcceptProcUnavail = 3;
constexpr uint32_t kLastFragment = 0x80000000u;
constexpr size_t kMaxVerifierBytes = 400;  // RFC 5531: opaque_auth body<400>
// Header of an accepted reply: xid, type, reply status, verifier (flavor, empty body), accept
// status. A reply's record may be this much larger than its results.
constexpr size_t kReplyHeaderBytes = 6 * 4 + kMaxVerifierBytes;
// Stale replies (to calls that timed out) skipped before a call gives up on the stream.
constexpr int kMaxSkippedReplies = 8;

std::atomic<SendFunction> g_send{nullptr};

// Milliseconds left until deadline for poll: -1 without a bound, 0 when it has passed.
int PollWaitMs(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left + 1, 1 << 30));
}

uint32_t FirstXid() {
  // Distinct per process and per channel, so stale replies are not mistaken for ours.
  static uint32_t counter = 0;
  const uint32_t pid = static_cast<uint32_t>(::getpid());
  return (pid << 16) ^ (__atomic_add_fetch(&counter, 1, __ATOMIC_RELAXED) << 8) ^
         static_cast<uint32_t>(Clock::now().time_since_epoch().count());
}

}  // namespace

void SetSendForTesting(SendFunction send) { g_send.store(send); }

Clock::time_point DeadlineAfter(int64_t ms) {
  if (ms < 0) return Clock::time_point::max();
  return Clock::now() + std::chrono::milliseconds(ms);
}

RpcChannel::RpcChannel(int fd, uint32_t program, uint32_t version)
    : RpcChannel(fd, program, version, FirstXid()) {}

RpcChannel::RpcChannel(int fd, uint32_t program, uint32_t version, uint32_t firstXid)
    : fd_(fd), program_(program), version_(version), nextXid_(firstXid),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

RpcChannel::~RpcChannel() {
  // close is not retried on EINTR: on Linux the descriptor is gone either way.
  if (fd_ >= 0) ::close(fd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void RpcChannel::Cancel() {
  cancelled_ = true;
  if (wakeFd_ >= 0) {
    const uint64_t one = 1;
    // Fails only when the counter is full, and then a wake is pending anyway.
    const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    (void)n;
  }
}

void RpcChannel::Resume() {
  cancelled_ = false;
  uint64_t pending;
  if (wakeFd_ >= 0) {
    const ssize_t n = ::read(wakeFd_, &pending, sizeof pending);
    (void)n;  // EAGAIN: nothing was pending
  }
}

ViStatus RpcChannel::WaitReady(short events, Clock::time_point deadline) {
  for (;;) {
    if (cancelled_) return kErrorAbort;
    const int waitMs = PollWaitMs(deadline);
    if (waitMs == 0) return kErrorTimeout;
    pollfd p[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
    const int n = ::poll(p, wakeFd_ >= 0 ? 2 : 1, waitMs);
    if (cancelled_) return kErrorAbort;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kErrorSystemError;
    if (n > 0) return kSuccess;  // readable, writable, or an error the next call reports
  }
}

ViStatus RpcChannel::SendAll(const uint8_t* data, size_t size, Clock::time_point deadline,
                             bool* started) {
  SendFunction sendFunction = g_send.load();
  if (sendFunction == nullptr) sendFunction = ::send;
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = sendFunction(fd_, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      *started = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const ViStatus waited = WaitReady(POLLOUT, deadline);
      if (waited != kSuccess) return waited;
      continue;
    }
    return (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) ? kErrorConnLost
                                                                         : kErrorSystemError;
  }
  return kSuccess;
}

ViStatus RpcChannel::ReceiveExact(uint8_t* data, size_t size, Clock::time_point deadline,
                                  bool* started) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::recv(fd_, data + got, size - got, MSG_DONTWAIT);
    if (n > 0) {
      got += static_cast<size_t>(n);
      *started = true;
      continue;
    }
    if (n == 0) return kErrorConnLost;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      const ViStatus waited = WaitReady(POLLIN, deadline);
      if (waited != kSuccess) return waited;
      continue;
    }
    return errno == ECONNRESET ? kErrorConnLost : kErrorSystemError;
  }
  return kSuccess;
}

ViStatus RpcChannel::ReceiveRecord(size_t maxBytes, Clock::time_point deadline,
                                   std::vector<uint8_t>* record) {
  record->clear();
  bool started = false;
  for (;;) {
    uint8_t header[4];
    ViStatus status = ReceiveExact(header, sizeof header, deadline, &started);
    if (status != kSuccess) {
      if (started) broken_ = true;
      return status;
    }
    const uint32_t mark = (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) |
                          (uint32_t{header[2]} << 8) | header[3];
    const size_t length = mark & ~kLastFragment;
    if (length > maxBytes - record->size()) {
      broken_ = true;
      return kErrorIo;
    }
    const size_t at = record->size();
    record->resize(at + length);
    status = ReceiveExact(record->data() + at, length, deadline, &started);
    if (status != kSuccess) {
      broken_ = true;
      return status;
    }
    if ((mark & kLastFragment) != 0) return kSuccess;
  }
}

ViStatus RpcChannel::ParseReply(const std::vector<uint8_t>& record, uint32_t xid,
                                size_t maxResultBytes, bool* otherCall, size_t* resultsOffset) {
  *otherCall = false;
  // A reply that is not well-formed leaves nothing to trust on the stream.
  auto malformed = [this] {
    broken_ = true;
    return kErrorIo;
  };
  XdrReader in(record.data(), record.size());
  uint32_t replyXid, type, replyStatus;
  if (!in.GetUint32(&replyXid) || !in.GetUint32(&type) || type != kMsgReply) return malformed();
  if (replyXid != xid) {
    *otherCall = true;
    return kSuccess;
  }
  if (!in.GetUint32(&replyStatus)) return malformed();
  if (replyStatus != kReplyAccepted) return kErrorIo;  // denied: version mismatch or auth
  uint32_t flavor, acceptStatus;
  const uint8_t* verifier;
  size_t verifierSize;
  if (!in.GetUint32(&flavor) || !in.GetOpaque(kMaxVerifierBytes, &verifier, &verifierSize) ||
      !in.GetUint32(&acceptStatus)) {
    return malformed();
  }
  switch (acceptStatus) {
    case kAcceptSuccess: break;
    case kAcceptProgUnavail:
    case kAcceptProgMismatch:
    case kAcceptProcUnavail: return kErrorNsupOper;
    default: return kErrorIo;  // garbage arguments, system error
  }
  if (in.remaining() > maxResultBytes) return malformed();
  *resultsOffset = record.size() - in.remaining();
  return kSuccess;
}

ViStatus RpcChannel::Call(uint32_t procedure, const std::vector<uint8_t>& arguments,
                          size_t maxResultBytes, Clock::time_point deadline,
                          std::vector<uint8_t>* results) {
  RpcReply reply;
  const ViStatus status = Call(procedure, arguments, maxResultBytes, deadline, &reply);
  if (status == kSuccess) results->assign(reply.results(), reply.results() + reply.size());
  return status;
}

ViStatus RpcChannel::Call(uint32_t procedure, const std::vector<uint8_t>& arguments,
                          size_t maxResultBytes, Clock::time_point deadline, RpcReply* reply) {
  if (broken_ || fd_ < 0) return kErrorConnLost;
  if (cancelled_) return kErrorAbort;
  const uint32_t xid = nextXid_++;
  XdrWriter call;
  call.PutUint32(0);  // record mark, filled in below
  call.PutUint32(xid);
  call.PutUint32(kMsgCall);
  call.PutUint32(kRpcVersion);
  call.PutUint32(program_);
  call.PutUint32(version_);
  call.PutUint32(procedure);
  call.PutUint32(kAuthNone);  // credential
  call.PutUint32(0);
  call.PutUint32(kAuthNone);  // verifier
  call.PutUint32(0);
  std::vector<uint8_t> message = call.Release();
  message.insert(message.end(), arguments.begin(), arguments.end());
  const uint32_t mark = kLastFragment | static_cast<uint32_t>(message.size() - 4);
  message[0] = static_cast<uint8_t>(mark >> 24);
  message[1] = static_cast<uint8_t>(mark >> 16);
  message[2] = static_cast<uint8_t>(mark >> 8);
  message[3] = static_cast<uint8_t>(mark);

  // Record mark, header and arguments go out in one send: split, the second part would wait
  // for the peer's delayed acknowledgement of the first.
  bool started = false;
  ViStatus status = SendAll(message.data(), message.size(), deadline, &started);
  if (status != kSuccess) {
    if (started) broken_ = true;  // half a request on the stream
    return status;
  }
  const size_t maxRecord = maxResultBytes + kReplyHeaderBytes;
  for (int skipped = 0; skipped <= kMaxSkippedReplies; ++skipped) {
    status = ReceiveRecord(maxRecord, deadline, &reply->record);
    if (status != kSuccess) return status;
    bool otherCall = false;
    status = ParseReply(reply->record, xid, maxResultBytes, &otherCall, &reply->offset);
    if (!otherCall) return status;
  }
  broken_ = true;
  return kErrorIo;
}

}  // namespace simvisa::vxi11
