/*
 * Moves messages over one socket. Send and ReceiveSome try the system call first, with
 * MSG_DONTWAIT, and go to WaitFor only when it would block. ReceiveExact, Skip and ReceiveHeader
 * are loops over ReceiveSome, so a closing peer, a time-out and a cancel are noticed in one place.
 * Fail sets broken_ once the position in the byte stream is lost, and from then on Send and
 * ReceiveSome refuse before they touch the socket.
 */
#include "simvisa/HislipChannel.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "simvisa/VisaConstants.h"

namespace simvisa {

namespace {

std::atomic<SendMessageFunction> g_sendMessage{nullptr};

ViStatus StatusOfErrno(int error) {
  if (error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == ETIMEDOUT) return kErrorConnLost;
  return kErrorSystemError;
}

}  // namespace

void SetHislipSendForTesting(SendMessageFunction send) { g_sendMessage.store(send); }

HislipChannel::HislipChannel(int fd, int wakeFd, const std::atomic<bool>* cancelled)
    : fd_(fd), wakeFd_(wakeFd), cancelled_(cancelled) {}

HislipChannel::~HislipChannel() {
  // close is not retried on EINTR: on Linux the descriptor is gone either way.
  if (fd_ >= 0) ::close(fd_);
}

ViStatus HislipChannel::Fail(ViStatus status) {
  broken_ = true;
  return status;
}

// The flag is tested before poll, for a cancel that came earlier, and again after it, because a
// write to wakeFd_ ends the poll without making the socket ready. The time left is taken anew on
// each pass, so signals do not lengthen the wait.
ViStatus HislipChannel::WaitFor(short events, const Deadline& deadline) {
  for (;;) {
    if (cancelled_->load()) return kErrorAbort;
    const int waitMs = deadline.RemainingMs();
    // The callers have already tried the socket once, so data at hand is still delivered when no
    // time is left.
    if (waitMs == 0) return kErrorTimeout;
    pollfd p[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
    const int n = ::poll(p, wakeFd_ >= 0 ? 2 : 1, waitMs);
    if (cancelled_->load()) return kErrorAbort;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kErrorSystemError;
    if (n > 0 && p[0].revents != 0) return kSuccess;  // ready, or an error the call reports
  }
}

ViStatus HislipChannel::Send(zu::hislip::MessageType type, uint8_t control, uint32_t parameter, const void* payload,
                             size_t payloadLength, const Deadline& deadline) {
  if (broken_) return kErrorConnLost;
  uint8_t header[zu::hislip::kHeaderBytes];
  zu::hislip::EncodeHeader(zu::hislip::Header{static_cast<uint8_t>(type), control, parameter, payloadLength}, header);
  iovec parts[2] = {{header, sizeof header}, {const_cast<void*>(payload), payloadLength}};
  SendMessageFunction sendMessage = g_sendMessage.load();
  if (sendMessage == nullptr) sendMessage = ::sendmsg;
  size_t left = sizeof header + payloadLength;
  bool started = false;
  iovec* next = parts;
  int count = payloadLength == 0 ? 1 : 2;
  while (left > 0) {
    msghdr message{};
    message.msg_iov = next;
    message.msg_iovlen = static_cast<size_t>(count);
    // MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE instead of raising
    // SIGPIPE, which by default ends the process.
    const ssize_t n = sendMessage(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const ViStatus waited = WaitFor(POLLOUT, deadline);
      // A message cut off part way leaves the peer in the middle of it.
      if (waited != kSuccess) return started ? Fail(waited) : waited;
      continue;
    }
    if (n < 0) return Fail(StatusOfErrno(errno));
    started = true;
    size_t sent = static_cast<size_t>(n);
    left -= sent;
    // sendmsg may take only a part: with a 16-byte header and 100 payload bytes, a send of 20 uses
    // up the header, leaves sent at 4, and the next pass starts 4 bytes into the payload with 96
    // to go.
    while (count > 0 && sent >= next->iov_len) {
      sent -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<uint8_t*>(next->iov_base) + sent;
      next->iov_len -= sent;
    }
  }
  return kSuccess;
}

// size must be above zero, since a recv of zero bytes returns 0, which is taken here for the
// peer's close. A time-out or cancel does not break the channel at this level; the callers decide
// that.
ViStatus HislipChannel::ReceiveSome(uint8_t* into, size_t size, const Deadline& deadline, size_t* got) {
  *got = 0;
  if (broken_) return kErrorConnLost;
  for (;;) {
    const ssize_t n = ::recv(fd_, into, size, MSG_DONTWAIT);
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return kSuccess;
    }
    if (n == 0) return Fail(kErrorConnLost);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(StatusOfErrno(errno));
    const ViStatus waited = WaitFor(POLLIN, deadline);
    if (waited != kSuccess) return waited;
  }
}

ViStatus HislipChannel::ReceiveExact(uint8_t* into, size_t size, const Deadline& deadline) {
  size_t done = 0;
  while (done < size) {
    size_t n = 0;
    const ViStatus status = ReceiveSome(into + done, size - done, deadline, &n);
    // A payload read part way leaves the stream inside a message.
    if (status != kSuccess) return done > 0 ? Fail(status) : status;
    done += n;
  }
  return kSuccess;
}

ViStatus HislipChannel::Skip(uint64_t size, const Deadline& deadline) {
  uint8_t scratch[4096];
  while (size > 0) {
    size_t n = 0;
    const ViStatus status = ReceiveSome(scratch, static_cast<size_t>(std::min<uint64_t>(size, sizeof scratch)),
                                        deadline, &n);
    // Breaks the channel even when nothing was dropped yet, because the bytes still to skip would
    // otherwise be read as the next header.
    if (status != kSuccess) return Fail(status);
    size -= n;
  }
  return kSuccess;
}

ViStatus HislipChannel::ReceiveHeader(uint64_t maxPayload, const Deadline& deadline, zu::hislip::Header* header) {
  while (headerGot_ < sizeof header_) {
    size_t n = 0;
    // If 10 of the 16 header bytes came before a time-out, headerGot_ stays 10 and the next call
    // asks for the missing 6.
    const ViStatus status = ReceiveSome(header_ + headerGot_, sizeof header_ - headerGot_, deadline, &n);
    if (status != kSuccess) return status;  // what came stays for the next call
    headerGot_ += n;
  }
  headerGot_ = 0;
  switch (zu::hislip::DecodeHeader(header_, maxPayload, header)) {
    case zu::hislip::DecodeStatus::kOk: return kSuccess;
    case zu::hislip::DecodeStatus::kBadPrologue:
    case zu::hislip::DecodeStatus::kTooLong: break;
  }
  return Fail(kErrorIo);
}

}  // namespace simvisa
