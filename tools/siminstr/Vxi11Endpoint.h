// A VXI-11 instrument: the core channel (program 0x0607AF version 1) on a TCP port of its
// address, and a portmapper on the same address (port 111 unless the description says
// otherwise) that answers GETPORT for the core channel over both UDP and TCP, as clients
// look it up either way. Served by libtirpc's server side through the event loop.
//
// The instrument keeps one input and one output buffer for all its links, as a device does.
// A message ends at a newline or at a write with END; each answer is one message ending in
// a newline and END. device_read gives at most requestSize bytes and the reasons END (the
// answer's last byte), CHR (the term character, when the read enables it) and REQCNT
// (requestSize reached); with nothing to read it answers at once with the I/O time-out error
// (15), since no answer can arrive while the link waits. device_readstb gives the status
// byte (MAV while an answer is waiting), device_clear empties both buffers. At most 64 links
// (then the oldest goes); a device name other than the described one gives error 3.
//
// device_lock gives a link the instrument's lock: while it holds it, the other links get
// error 11 (locked by another link) for device_write, device_read, device_readstb,
// device_clear and device_lock, at once (the instrument serves one call at a time, so a
// wait for the lock could never end). device_unlock (error 12 without the lock),
// destroy_link and the end of the holder's connection let it go.
//
// Start throws SimInstrError (tools/siminstr/SimInstrError.h) when a socket cannot be made (port 111 needs root and,
// outside loopback, a network namespace of its own). Thread-safety: one thread.
#pragma once
#include <rpc/rpc.h>
#include <sys/socket.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "tools/siminstr/MessageSplitter.h"
#include "tools/siminstr/RequestLog.h"
#include "tools/siminstr/ScpiDevice.h"
#include "tools/siminstr/Vxi11Xdr.h"

namespace siminstr {

class Vxi11Endpoint {
 public:
  Vxi11Endpoint(ScpiDevice& device, RequestLog& log) : device_(device), log_(log) {}
  ~Vxi11Endpoint();
  Vxi11Endpoint(const Vxi11Endpoint&) = delete;
  Vxi11Endpoint& operator=(const Vxi11Endpoint&) = delete;

  void Start();
  uint16_t corePort() const { return corePort_; }
  uint16_t portmapperPort() const { return portmapperPort_; }

 private:
  static void DispatchCore(svc_req* request, SVCXPRT* transport);
  static void DispatchPortmapper(svc_req* request, SVCXPRT* transport);
  // The instrument whose socket (core or portmapper) transport was accepted on or is.
  static Vxi11Endpoint* Owner(SVCXPRT* transport, bool portmapper);

  void CreateLink(SVCXPRT* transport, const std::string& peer);
  void Write(SVCXPRT* transport, const std::string& peer);
  void Read(SVCXPRT* transport, const std::string& peer);
  void ReadStatusByte(SVCXPRT* transport, const std::string& peer);
  void Clear(SVCXPRT* transport, const std::string& peer);
  void DestroyLink(SVCXPRT* transport, const std::string& peer);
  void Lock(SVCXPRT* transport, const std::string& peer);
  void Unlock(SVCXPRT* transport, const std::string& peer);
  // Error 11 when another link holds the lock, 4 for an unknown link, else 0.
  int32_t AccessError(int32_t linkId, const std::string& peer);
  // Whether the connection the link was made on is still there (libtirpc tells nobody when
  // a connection ends, but its descriptor then names no connection, another one, or one at
  // its end).
  bool StillConnected(int32_t linkId) const;
  void ForgetLink(int32_t linkId);
  void Answer(const std::string& message, const std::string& peer);
  void Log(const std::string& peer, const std::string& text);

  ScpiDevice& device_;
  RequestLog& log_;
  uint16_t corePort_ = 0;
  uint16_t portmapperPort_ = 0;
  sockaddr_storage address_{};  // the bound address, port 0
  SVCXPRT* core_ = nullptr;
  SVCXPRT* portmapperTcp_ = nullptr;
  SVCXPRT* portmapperUdp_ = nullptr;
  struct Link {
    int32_t clientId = 0;
    int fd = -1;       // the connection's descriptor, libtirpc's
    std::string peer;  // the client's address and port on it
  };
  std::map<int32_t, Link> links_;
  int32_t lockHolder_ = 0;  // the link holding the lock, 0 for none
  int32_t nextLinkId_ = 1;
  MessageSplitter input_;
  std::deque<std::string> output_;  // answers waiting; the front one partly read
  size_t frontRead_ = 0;
};

}  // namespace siminstr
