// Message transfers over a byte stream (a connected socket or a tty): writes and reads that
// wait with poll() for at most the session's time-out, the read-termination rules
// (ReadTermination.h), and the bytes received beyond a read's count, kept for the next read.
//
// Thread-safety: one thread at a time (the session's I/O mutex), except Cancel, which any
// thread may call at any time. Failure behaviour: a peer that closed gives
// VI_ERROR_CONN_LOST, a failing system call VI_ERROR_IO, a cancelled wait VI_ERROR_ABORT;
// counts of bytes moved are exact whatever the status. The descriptor is not owned.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "simvisa/MessageBackend.h"
#include "simvisa/ReadTermination.h"

namespace simvisa {

// The point in time a transfer gives up; none for VI_TMO_INFINITE.
class Deadline {
 public:
  explicit Deadline(uint32_t timeoutMs);
  // Milliseconds left for poll(): -1 without a limit, 0 once passed.
  int RemainingMs() const;

 private:
  bool infinite_;
  std::chrono::steady_clock::time_point end_;
};

class StreamChannel {
 public:
  // isSocket: send and receive with the socket calls (no SIGPIPE when the peer is gone).
  StreamChannel(int fd, bool isSocket);
  ~StreamChannel();
  StreamChannel(const StreamChannel&) = delete;
  StreamChannel& operator=(const StreamChannel&) = delete;

  ViStatus Write(const uint8_t* data, size_t count, uint32_t timeoutMs, size_t* written);
  ViStatus Read(uint8_t* buffer, size_t count, const TransferSettings& settings,
                const EndMarker& end, size_t* got);
  // Drops the kept bytes and whatever has already arrived.
  ViStatus DiscardInput();
  // viFlush: the read-buffer bits drop the kept bytes (the *_DISCARD ones also what has
  // arrived); writes are not buffered, so the write-buffer bits have nothing to do.
  // VI_ERROR_INV_MASK for a mask without a known bit or with an unknown one.
  ViStatus Flush(uint16_t mask);
  // Wakes a waiting transfer and makes every later one end with VI_ERROR_ABORT.
  void Cancel();

 private:
  // Receives what is there into kept_, waiting for at most waitMs. VI_SUCCESS when bytes
  // came, VI_ERROR_TMO when none came in time.
  ViStatus Receive(int waitMs);
  // The same into [into, into + size): *received bytes.
  ViStatus ReceiveInto(uint8_t* into, size_t size, int waitMs, size_t* received);
  // Into a read's buffer with room bytes left: *stored bytes there; with little room, a
  // whole chunk is received and what does not fit is kept.
  ViStatus ReceiveIntoBuffer(uint8_t* into, size_t room, int waitMs, size_t* stored);
  ssize_t ReceiveSome(uint8_t* into, size_t size);
  // Waits until fd_ is ready for events, the wait ends or Cancel is called: kSuccess,
  // VI_ERROR_TMO, VI_ERROR_ABORT, VI_ERROR_IO.
  ViStatus WaitFor(short events, int waitMs);
  // Moves the first length kept bytes to buffer.
  void Take(uint8_t* buffer, size_t length, size_t* got);

  int fd_;
  bool isSocket_;
  int wakeFd_;  // eventfd that Cancel signals; -1 when none could be made (then Cancel
                // only takes effect at the next wait's end)
  std::atomic<bool> cancelled_{false};
  std::vector<uint8_t> kept_;  // received, not yet read
};

}  // namespace simvisa
