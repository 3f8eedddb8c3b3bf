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

ViStatus StreamChannel::Receive(int waitMs) {
  for (;;) {
    uint8_t chunk[kReceiveChunk];
    ssize_t n = isSocket_ ? ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT)
                          : ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      kept_.insert(kept_.end(), chunk, chunk + n);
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

ViStatus StreamChannel::Read(uint8_t* buffer, size_t count, const TransferSettings& settings,
                             const EndMarker& end, size_t* got) {
  *got = 0;
  if (cancelled_) return kErrorAbort;
  Deadline deadline(settings.timeoutMs);
  size_t scanned = 0;  // bytes of kept_ already looked at
  for (;;) {
    size_t length;
    ViStatus status;
    if (FindReadEnd(kept_.data(), scanned, kept_.size(), count, settings, end, false, &length,
                    &status)) {
      Take(buffer, length, got);
      return status;
    }
    scanned = kept_.size();
    // A poll with 0 still takes what has arrived: VI_TMO_IMMEDIATE reads that much.
    status = Receive(deadline.RemainingMs());
    if (status != kSuccess) {
      // The partial message goes to the caller with the failure; nothing is lost silently.
      Take(buffer, std::min(kept_.size(), count), got);
      return status;
    }
  }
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
