// A link to a VXI-11 instrument over its core channel: the portmapper of the host is asked
// for the core channel's TCP port (GETPORT over TCP), the link is made with create_link, and
// the session's message I/O goes through device_write, device_read, device_clear and
// device_readstb, its lock through device_lock and device_unlock; Close ends the link with
// destroy_link (which lets the instrument's lock go too).
//
// Every operation takes a time-out in milliseconds (negative: no bound). It is sent to the
// instrument as io_timeout (and lock_timeout), and the whole exchange, every chunk and
// retry included, ends within it plus kRpcMarginMs for the network; Open spends at most its
// time-out on both connections and both calls together. TCP connections stay on loopback
// unless SIMVISA_NETWORK=any (see TcpConnector.h).
//
// Failures: a host that does not resolve or refuses, a portmapper that does not know the
// core program, or an instrument that has no such device gives VI_ERROR_RSRC_NFOUND; time
// running out VI_ERROR_TMO; the instrument's own errors map as StatusOfDeviceError says;
// transport and protocol faults as RpcChannel says (a reply that breaks the protocol, such
// as more data than requested, is VI_ERROR_IO). Nothing is written past a caller's buffer.
//
// Thread-safety: one thread at a time per link (the session's mutex), except Cancel: any
// thread may call it while the link exists (not during Close or destruction).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "simvisa/SimVisaExports.h"
#include "simvisa/vxi11/RpcChannel.h"

namespace simvisa::vxi11 {

// Added to an operation's time-out for the time the network and the server take.
constexpr int64_t kRpcMarginMs = 1000;
// The largest piece of data asked for or sent in one call, whatever the instrument offers.
constexpr uint32_t kMaxChunkBytes = 1u << 20;

struct LinkAddress {
  std::string host;
  std::string device = "inst0";
  uint16_t portmapperPort = 111;  // other values only for tests without port 111
};

struct ReadResult {
  size_t count = 0;      // bytes stored in the caller's buffer
  uint32_t reason = 0;   // kReasonEnd | kReasonTermChar | kReasonRequestCount of the last call
};

class Vxi11Link {
 public:
  // Makes the link; on success *link owns it.
  static ViStatus Open(const LinkAddress& address, int64_t timeoutMs, std::unique_ptr<Vxi11Link>* link);
  // Ends the link with destroy_link, bounded by a short time-out; the connection closes
  // whatever the instrument answers.
  ~Vxi11Link();
  Vxi11Link(const Vxi11Link&) = delete;
  Vxi11Link& operator=(const Vxi11Link&) = delete;

  // Sends data in pieces of at most maxRecvSize bytes; END goes with the last piece when
  // end is set. *written is the count the instrument took, also on failure.
  ViStatus Write(const uint8_t* data, size_t size, bool end, int64_t timeoutMs, size_t* written);
  // Reads into buffer until the instrument reports END, the term character (when
  // termCharEnabled) or capacity bytes are stored. result->count is exact, also on failure
  // (VI_ERROR_TMO after some bytes arrived keeps them).
  ViStatus Read(uint8_t* buffer, size_t capacity, bool termCharEnabled, uint8_t termChar,
                int64_t timeoutMs, ReadResult* result);
  ViStatus Clear(int64_t timeoutMs);
  ViStatus ReadStatusByte(int64_t timeoutMs, uint8_t* statusByte);
  // device_lock, waiting up to timeoutMs for another link's lock to go (VI_ERROR_RSRC_LOCKED
  // when it does not), and device_unlock (VI_ERROR_SESN_NLOCKED when the link holds none).
  ViStatus Lock(int64_t timeoutMs);
  ViStatus Unlock(int64_t timeoutMs);
  // destroy_link and close; later calls give VI_ERROR_CONN_LOST.
  ViStatus Close(int64_t timeoutMs);
  // The operation waiting now and every later one end at once with VI_ERROR_ABORT (the
  // session is closing). The destructor's destroy_link is still sent.
  void Cancel();

  uint32_t maxRecvSize() const { return maxRecvSize_; }
  uint16_t corePort() const { return corePort_; }
  // Numeric text of the instrument's address, as connected to.
  const std::string& peerAddress() const { return peerAddress_; }

 private:
  Vxi11Link(std::unique_ptr<RpcChannel> channel, int32_t linkId, uint32_t maxRecvSize, uint16_t corePort,
            std::string peerAddress)
      : channel_(std::move(channel)), linkId_(linkId), maxRecvSize_(maxRecvSize), corePort_(corePort),
        peerAddress_(std::move(peerAddress)) {}
  ViStatus DestroyLink(Clock::time_point deadline);

  std::unique_ptr<RpcChannel> channel_;
  int32_t linkId_;
  uint32_t maxRecvSize_;
  uint16_t corePort_;
  std::string peerAddress_;
  RpcReply reply_;  // the last device_read's, kept so that its buffer is reused
};

}  // namespace simvisa::vxi11
