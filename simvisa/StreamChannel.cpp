#include "simvisa/StreamChannel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "simvisa/VisaConstants.h"

namespace simvisa {

namespace {
// The least a receive asks for; a read with more room left asks for all of it at once.
constexpr size_t kReceiveChunk = 4096;
}  // namespace

Deadline::Deadline(uint32_t timeoutMs)
    : infinite_(timeoutMs == kTimeoutInfinite),
      end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {}

int Deadline::RemainingMs() const {
  if (infinite_) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  end_ - std::chrono::steady_clock::now())
                  .count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

StreamChannel::StreamChannel(int fd, bool isSocket)
    : fd_(fd), isSocket_(isSocket), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StreamChannel::~StreamChannel() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void StreamChannel::Cancel() {
  cancelled_ = true;
  if (wakeFd_ >= 0) {
    uint64_t one = 1;
    // Only fails when the counter is full, and then a wake is pending anyway.
    ssize_t n = ::write(wakeFd_, &one, sizeof one);
    (void)n;
  }
}

ViStatus StreamChannel::WaitFor(short events, int waitMs) {
  if (cancelled_) return kErrorAbort;
  // A hang-up or error counts as ready: the next call on fd_ tells what happened.
  pollfd p[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
  int n;
  do {
    n = ::poll(p, wakeFd_ >= 0 ? 2 : 1, waitMs);
  } while (n < 0 && errno == EINTR);
  if (cancelled_) return kErrorAbort;
  if (n == 0) return kErrorTimeout;
  return n < 0 ? kErrorIo : kSuccess;
}

ViStatus StreamChannel::Write(const uint8_t* data, size_t count, uint32_t timeoutMs,
                              size_t* written) {
  *written = 0;
  if (cancelled_) return kErrorAbort;
  Deadline deadline(timeoutMs);
  while (*written < count) {
    ssize_t n = isSocket_ ? ::send(fd_, data + *written, count - *written,
                                   MSG_NOSIGNAL | MSG_DONTWAIT)
                          : ::write(fd_, data + *written, count - *written);
    if (n > 0) {
      *written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      ViStatus status = WaitFor(POLLOUT, deadline.RemainingMs());
      if (status != kSuccess) return status;
      continue;
    }
    if (n < 0 && (errno == EPIPE || errno == ECONNRESET || errno == EIO)) return kErrorConnLost;
    return kErrorIo;
  }
  return kSuccess;
}

ssize_t StreamChannel::ReceiveSome(uint8_t* into, size_t size) {
  return isSocket_ ? ::recv(fd_, into, size, MSG_DONTWAIT) : ::read(fd_, into, size);
}

ViStatus StreamChannel::ReceiveInto(uint8_t* into, size_t size, int waitMs, size_t* received) {
  for (;;) {
    const ssize_t n = ReceiveSome(into, size);
    if (n > 0) {
      *received = static_cast<size_t>(n);
      return kSuccess;
    }
    if (n == 0) return kErrorConnLost;  // orderly shutdown of the peer
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      ViStatus status = WaitFor(POLLIN, waitMs);
      if (status != kSuccess) return status;
      waitMs = 0;  // ready now: the next read says what came
      continue;
    }
    // A pseudo-terminal whose other side closed reads EIO; a reset socket ECONNRESET.
    if (errno == EIO || errno == ECONNRESET || errno == EPIPE) return kErrorConnLost;
    return kErrorIo;
  }
}

ViStatus StreamChannel::Receive(int waitMs) {
  uint8_t chunk[kReceiveChunk];
  size_t n = 0;
  const ViStatus status = ReceiveInto(chunk, sizeof chunk, waitMs, &n);
  if (status == kSuccess) kept_.insert(kept_.end(), chunk, chunk + n);
  return status;
}

ViStatus StreamChannel::Read(uint8_t* buffer, size_t count, const TransferSettings& settings,
                             const EndMarker& end, size_t* got) {
  *got = 0;
  if (cancelled_) return kErrorAbort;
  Deadline deadline(settings.timeoutMs);
  size_t length;
  ViStatus status;
  if (FindReadEnd(kept_.data(), 0, kept_.size(), count, settings, end, false, &length, &status)) {
    Take(buffer, length, got);
    return status;
  }
  // Every kept byte belongs to this read (fewer than count, none ends it): the rest is received
  // straight into the caller's buffer, and only what arrives past the read's end is kept.
  Take(buffer, kept_.size(), got);
  for (;;) {
    size_t stored = 0;
    // A poll with 0 still takes what has arrived: VI_TMO_IMMEDIATE reads that much.
    status = ReceiveIntoBuffer(buffer + *got, count - *got, deadline.RemainingMs(), &stored);
    // The partial message goes to the caller with a failure; nothing is lost silently.
    if (status != kSuccess) return status;
    const size_t from = *got;
    *got += stored;
    if (FindReadEnd(buffer, from, *got, count, settings, end, false, &length, &status)) {
      // Bytes past the end go back in front of what was received beyond the buffer.
      kept_.insert(kept_.begin(), buffer + length, buffer + *got);
      *got = length;
      return status;
    }
  }
}

ViStatus StreamChannel::ReceiveIntoBuffer(uint8_t* into, size_t room, int waitMs, size_t* stored) {
  *stored = 0;
  if (room >= kReceiveChunk) return ReceiveInto(into, room, waitMs, stored);
  // A short remainder: a whole chunk is taken, so that reads of a few bytes each do not cost
  // a system call apiece; what does not fit waits in kept_ (which is empty here).
  uint8_t chunk[kReceiveChunk];
  size_t n = 0;
  const ViStatus status = ReceiveInto(chunk, sizeof chunk, waitMs, &n);
  if (status != kSuccess) return status;
  *stored = std::min(n, room);
  std::memcpy(into, chunk, *stored);
  kept_.insert(kept_.end(), chunk + *stored, chunk + n);
  return kSuccess;
}

void StreamChannel::Take(uint8_t* buffer, size_t length, size_t* got) {
  if (length > 0) std::memcpy(buffer, kept_.data(), length);
  kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(length));
  *got = length;
}

ViStatus StreamChannel::DiscardInput() {
  kept_.clear();
  for (int i = 0; i < 1024; ++i) {  // bounded: a peer that keeps sending does not hold us
    ViStatus status = Receive(0);
    kept_.clear();
    if (status == kErrorTimeout) return kSuccess;
    if (status != kSuccess) return status;
  }
  return kSuccess;
}

ViStatus StreamChannel::Flush(uint16_t mask) {
  if (mask == 0 || (mask & ~kFlushMaskBits) != 0) return kErrorInvMask;
  if (mask & (kReadBufDiscard | kIoInBufDiscard)) return DiscardInput();
  if (mask & (kReadBuf | kIoInBuf)) kept_.clear();
  return kSuccess;
}

}  // namespace simvisa
