// An ONC RPC (RFC 5531) client on one connected TCP stream, with record marking, AUTH_NONE
// and one call in flight at a time. Written on plain sockets rather than libtirpc's clnt_vc
// so that every call has one deadline for its whole exchange (sending included), a reply
// has a size limit, and a malformed reply fails the call at once instead of being skipped
// while the library waits for another.
//
// Failures of Call: the deadline passing gives VI_ERROR_TMO; the peer closing or resetting
// the stream VI_ERROR_CONN_LOST; a reply that is not well-formed RPC, larger than the
// limit, or an RPC rejection VI_ERROR_IO; an accepted reply whose program, version or
// procedure the server does not have VI_ERROR_NSUP_OPER. After a failure that leaves the
// stream mid-record (a malformed reply, a time-out in the middle of a reply or a request)
// the channel is broken and every later Call gives VI_ERROR_CONN_LOST. A reply to an earlier
// call that timed out between records is recognised by its transaction id and skipped.
//
// Cancel makes the call waiting now, and every later one, end at once with VI_ERROR_ABORT
// (a call cut off in the middle of a record breaks the channel); Resume undoes it.
//
// Thread-safety: one thread at a time per channel, except Cancel, which any thread may call
// while the channel exists. Owns the descriptor.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "simvisa/SimVisaExports.h"

namespace simvisa::vxi11 {

using Clock = std::chrono::steady_clock;

// now + ms, or the farthest time point for a negative ms (no bound).
Clock::time_point DeadlineAfter(int64_t ms);

// The send() every channel writes with; tests put in one that also watches what goes out (and
// on which socket). Null restores send. Not thread-safe: set it before channels are used.
using SendFunction = ssize_t (*)(int fd, const void* data, size_t size, int flags);
void SetSendForTesting(SendFunction send);

// A reply whose results are left where they arrived: record[offset, end).
struct RpcReply {
  std::vector<uint8_t> record;
  size_t offset = 0;
  const uint8_t* results() const { return record.data() + offset; }
  size_t size() const { return record.size() - offset; }
};

class RpcChannel {
 public:
  // Takes ownership of fd, a connected stream socket.
  RpcChannel(int fd, uint32_t program, uint32_t version);
  // The same with a known first transaction id (later calls count up from it), for a peer
  // that must know it in advance: the fuzz check that plays the server.
  RpcChannel(int fd, uint32_t program, uint32_t version, uint32_t firstXid);
  ~RpcChannel();
  RpcChannel(const RpcChannel&) = delete;
  RpcChannel& operator=(const RpcChannel&) = delete;

  // Sends the call with the XDR-encoded arguments and waits until deadline for its reply;
  // on success *results holds the XDR-encoded results (at most maxResultBytes).
  ViStatus Call(uint32_t procedure, const std::vector<uint8_t>& arguments, size_t maxResultBytes,
                Clock::time_point deadline, std::vector<uint8_t>* results);
  // The same without copying the results out of the received record (large reads).
  ViStatus Call(uint32_t procedure, const std::vector<uint8_t>& arguments, size_t maxResultBytes,
                Clock::time_point deadline, RpcReply* reply);

  bool broken() const { return broken_; }
  void Cancel();
  void Resume();

 private:
  // Waits until fd_ is ready for events: kSuccess, VI_ERROR_TMO at the deadline,
  // VI_ERROR_ABORT when cancelled.
  ViStatus WaitReady(short events, Clock::time_point deadline);
  ViStatus SendAll(const uint8_t* data, size_t size, Clock::time_point deadline, bool* started);
  ViStatus ReceiveExact(uint8_t* data, size_t size, Clock::time_point deadline, bool* started);
  ViStatus ReceiveRecord(size_t maxBytes, Clock::time_point deadline, std::vector<uint8_t>* record);
  // On success *resultsOffset is where the results begin in record.
  ViStatus ParseReply(const std::vector<uint8_t>& record, uint32_t xid, size_t maxResultBytes,
                      bool* otherCall, size_t* resultsOffset);

  int fd_;
  uint32_t program_;
  uint32_t version_;
  uint32_t nextXid_;
  bool broken_ = false;
  int wakeFd_;  // eventfd that Cancel signals; -1 when none could be made (Cancel then acts
                // at the next wait's start)
  std::atomic<bool> cancelled_{false};
};

}  // namespace simvisa::vxi11
