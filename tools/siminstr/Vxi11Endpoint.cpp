/*
 * Serves simulated instruments over VXI-11. libtirpc hands a call to a static dispatch function,
 * which finds the instrument by the socket's local address and port and passes the call to a
 * member that decodes, acts and replies. A client asks the portmapper for the core port, makes a
 * link there and names it in later calls. Written messages go to the device at once, and their
 * answers queue until a read takes them. Buffers and lock belong to the instrument, so one link
 * may read what another's message produced.
 */
#include "tools/siminstr/Vxi11Endpoint.h"

#include <netinet/in.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "tools/siminstr/SimInstrError.h"
#include "tools/siminstr/Sockets.h"

namespace siminstr {

namespace {

constexpr size_t kMaxLinks = 64;

// The served instruments, for libtirpc's dispatch functions (which get no context).
std::vector<Vxi11Endpoint*>& Endpoints() {
  // Holds plain pointers and owns nothing, so an instrument has to take itself out before it dies.
  static std::vector<Vxi11Endpoint*> endpoints;
  return endpoints;
}

bool SameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
  }
  return false;
}

// Whether a socket bound to `bound` takes connections to `local`: its own address, or any
// address of the host when bound to the wildcard (0.0.0.0, ::), as a portmapper that
// broadcasts must reach is.
bool Covers(const sockaddr_storage& bound, const sockaddr_storage& local) {
  if (SameAddress(bound, local)) return true;
  if (bound.ss_family == AF_INET) return reinterpret_cast<const sockaddr_in&>(bound).sin_addr.s_addr == htonl(INADDR_ANY);
  if (bound.ss_family == AF_INET6) {
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(bound).sin6_addr, &in6addr_any, sizeof(in6_addr)) == 0;
  }
  return false;
}

uint16_t PortOf(const sockaddr_storage& s) {
  if (s.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(s).sin_port);
  if (s.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(s).sin6_port);
  return 0;
}

// Must use PeerText: CreateLink keeps this text with the link, and StillConnected compares it with
// PeerText of the descriptor's present peer. "?" stands for a transport that names no caller.
std::string CallerOf(SVCXPRT* transport) {
  const netbuf* caller = svc_getrpccaller(transport);
  if (caller == nullptr || caller->buf == nullptr || caller->len == 0) return "?";
  return PeerText(static_cast<const sockaddr*>(caller->buf));
}

// The results of NULLPROC (libtirpc's xdr_void has no parameters to cast from).
bool_t XdrNothing(XDR*, void*) { return TRUE; }

// The transport takes the descriptor over (svc_destroy closes it).
SVCXPRT* Serve(kit::UniqueFd fd, bool stream, const std::string& what) {
  SVCXPRT* transport = stream ? svc_vc_create(fd.get(), 0, 0) : svc_dg_create(fd.get(), 0, 0);
  if (transport == nullptr) throw SimInstrError("libtirpc cannot serve " + what);
  // Given up only once a transport exists; on the throw above, fd still owns the descriptor and
  // closes it.
  fd.Release();
  return transport;
}

}  // namespace

// Leaves the list first, so Owner cannot return an instrument that is going away. After a Start
// that threw halfway, transports not made are still null and are skipped.
Vxi11Endpoint::~Vxi11Endpoint() {
  auto& endpoints = Endpoints();
  endpoints.erase(std::remove(endpoints.begin(), endpoints.end(), this), endpoints.end());
  // svc_destroy closes each transport's descriptor.
  for (SVCXPRT* transport : {core_, portmapperTcp_, portmapperUdp_}) {
    if (transport != nullptr) svc_destroy(transport);
  }
  // The registrations are shared by all instruments, so they stay until the last one goes;
  // dropping them sooner would cut off the others.
  if (endpoints.empty()) {
    svc_unregister(kCoreProgram, kCoreVersion);
    svc_unregister(kPortmapperProgram, kPortmapperVersion);
  }
}

// Joins the list last, so a throw at any step leaves the instrument unknown to Owner, and the
// destructor frees the transports already made.
void Vxi11Endpoint::Start() {
  const InstrumentDescription& instrument = device_.instrument();
  kit::UniqueFd coreFd = BoundSocket(instrument.address, instrument.port, SOCK_STREAM);
  corePort_ = LocalPort(coreFd.get());
  // Has to be read before the descriptor moves into Serve. Owner matches calls against this
  // address; Covers ignores the port in it.
  socklen_t length = sizeof address_;
  if (::getsockname(coreFd.get(), reinterpret_cast<sockaddr*>(&address_), &length) != 0) {
    throw SimInstrError("getsockname of the core channel failed");
  }
  core_ = Serve(std::move(coreFd), true, "the core channel");
  portmapperTcp_ = Serve(BoundSocket(instrument.address, instrument.portmapperPort, SOCK_STREAM), true, "the portmapper (TCP)");
  portmapperUdp_ = Serve(BoundSocket(instrument.address, instrument.portmapperPort, SOCK_DGRAM), false, "the portmapper (UDP)");
  portmapperPort_ = LocalPort(portmapperTcp_->xp_fd);
  // Protocol 0: registered with this process's dispatcher only, never with a system portmapper.
  if (!svc_register(core_, kCoreProgram, kCoreVersion, DispatchCore, 0) ||
      !svc_register(portmapperTcp_, kPortmapperProgram, kPortmapperVersion, DispatchPortmapper, 0) ||
      !svc_register(portmapperUdp_, kPortmapperProgram, kPortmapperVersion, DispatchPortmapper, 0)) {
    throw SimInstrError("libtirpc refused to register the VXI-11 programs");
  }
  Endpoints().push_back(this);
}

// The dispatch functions get no context, so the socket's local end must tell the instruments
// apart. Address and port both have to match, as instruments may share either one. The first match
// in Start order wins; null means none.
Vxi11Endpoint* Vxi11Endpoint::Owner(SVCXPRT* transport, bool portmapper) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(transport->xp_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return nullptr;
  for (Vxi11Endpoint* endpoint : Endpoints()) {
    const uint16_t port = portmapper ? endpoint->portmapperPort_ : endpoint->corePort_;
    if (Covers(endpoint->address_, local) && PortOf(local) == port) return endpoint;
  }
  return nullptr;
}

void Vxi11Endpoint::Log(const std::string& peer, const std::string& text) {
  log_.Line(device_.instrument().name + " vxi11 " + peer + ": " + text);
}

// Serves the UDP and TCP transports alike. Null calls need no owner; anything else but GETPORT on
// an owned socket is refused as an unknown procedure.
void Vxi11Endpoint::DispatchPortmapper(svc_req* request, SVCXPRT* transport) {
  Vxi11Endpoint* self = Owner(transport, true);
  if (request->rq_proc == NULLPROC) {
    svc_sendreply(transport, reinterpret_cast<xdrproc_t>(XdrNothing), nullptr);
    return;
  }
  if (request->rq_proc != kPortmapperGetPort || self == nullptr) {
    svcerr_noproc(transport);
    return;
  }
  PortmapperMapping mapping{};
  if (!svc_getargs(transport, reinterpret_cast<xdrproc_t>(XdrPortmapperMapping), reinterpret_cast<char*>(&mapping))) {
    svcerr_decode(transport);
    return;
  }
  // All three must match, and the port in the query is ignored. Asking for the core program over
  // UDP (protocol 17) gives 0, the portmapper's answer for a program that is not registered.
  const bool core = mapping.program == kCoreProgram && mapping.version == kCoreVersion && mapping.protocol == kProtocolTcp;
  u_int32_t port = core ? self->corePort_ : 0;
  int type = 0;
  socklen_t typeLength = sizeof type;
  // Only the log needs this; if getsockopt fails, the query is logged as tcp.
  const bool udp = ::getsockopt(transport->xp_fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_DGRAM;
  self->Log(CallerOf(transport), std::string("portmapper GETPORT over ") + (udp ? "udp" : "tcp") + " program " + std::to_string(mapping.program) + " version " +
                                     std::to_string(mapping.version) + " protocol " + std::to_string(mapping.protocol) +
                                     " -> " + std::to_string(port));
  svc_sendreply(transport, reinterpret_cast<xdrproc_t>(xdr_u_int32_t), reinterpret_cast<char*>(&port));
}

void Vxi11Endpoint::DispatchCore(svc_req* request, SVCXPRT* transport) {
  Vxi11Endpoint* self = Owner(transport, false);
  if (request->rq_proc == NULLPROC) {
    svc_sendreply(transport, reinterpret_cast<xdrproc_t>(XdrNothing), nullptr);
    return;
  }
  if (self == nullptr) {
    svcerr_systemerr(transport);
    return;
  }
  const std::string peer = CallerOf(transport);
  switch (request->rq_proc) {
    case kCreateLink: self->CreateLink(transport, peer); break;
    case kDeviceWrite: self->Write(transport, peer); break;
    case kDeviceRead: self->Read(transport, peer); break;
    case kDeviceReadStb: self->ReadStatusByte(transport, peer); break;
    case kDeviceClear: self->Clear(transport, peer); break;
    case kDestroyLink: self->DestroyLink(transport, peer); break;
    case kDeviceLock: self->Lock(transport, peer); break;
    case kDeviceUnlock: self->Unlock(transport, peer); break;
    default:
      self->Log(peer, "procedure " + std::to_string(request->rq_proc) + " is not served");
      svcerr_noproc(transport);
  }
}

void Vxi11Endpoint::CreateLink(SVCXPRT* transport, const std::string& peer) {
  // Must start zeroed: the XDR decoder allocates the string only when the pointer is null, and
  // would write through a stray one.
  CreateLinkParms parms{};
  if (!svc_getargs(transport, reinterpret_cast<xdrproc_t>(XdrCreateLinkParms), reinterpret_cast<char*>(&parms))) {
    svcerr_decode(transport);
    return;
  }
  CreateLinkResp resp{};
  resp.maxRecvSize = device_.instrument().maxRecvSize;
  const std::string device = parms.device != nullptr ? parms.device : "";
  if (::strcasecmp(device.c_str(), device_.instrument().device.c_str()) != 0) {
    resp.error = kErrorDeviceNotAccessible;
  } else {
    // Links of clients that went away without destroy_link are never reported by libtirpc:
    // past the limit the oldest goes.
    if (links_.size() >= kMaxLinks) {
      // Numbers are handed out in rising order, so the map's first key is the oldest link. With
      // links 1 to 64 present, link 1 goes, with its lock if it holds it, before link 65 is made.
      Log(peer, "link " + std::to_string(links_.begin()->first) + " dropped (too many links)");
      ForgetLink(links_.begin()->first);
    }
    resp.linkId = nextLinkId_++;
    // Descriptor and peer are kept together so that StillConnected can notice when the descriptor
    // has passed to another client.
    links_[resp.linkId] = Link{parms.clientId, transport->xp_fd, peer};
  }
  Log(peer, "create_link \"" + Printable(device) + "\" -> " +
                (resp.error == kErrorNone ? "link " + std::to_string(resp.linkId) : "error " + std::to_string(resp.error)));
  svc_freeargs(transport, reinterpret_cast<xdrproc_t>(XdrCreateLinkParms), reinterpret_cast<char*>(&parms));
  svc_sendreply(transport, reinterpret_cast<xdrproc_t>(XdrCreateLinkResp), reinterpret_cast<char*>(&resp));
}

// Runs one message through the device and queues its answer, if any. The added newline means a
// queued entry is never empty, which Read relies on to have a byte to give.
void Vxi11Endpoint::Answer(const std::string& message, const std::string& peer) {
  std::string note;
  const std::optional<std::string> answer = device_.Handle(message, &note);
  Log(peer, "\"" + Printable(message) + "\" -> " + (answer ? "\"" + Printable(*answer) + "\"" : std::string("no answer")) +
                " (" + note + ")");
  if (answer) output_.push_back(*answer + "\n");
}

// Answers are queued before the reply goes out, so a read sent after that reply finds them. A
// refused write feeds nothing and reports size 0.
void Vxi11Endpoint::Write(SVCXPRT* transport, const std::string& peer) {
  DeviceWriteParms parms{};
  if (!svc_getargs(transport, reinterpret_cast<xdrproc_t>(XdrDeviceWriteParms), reinterpret_cast<char*>(&parms))) {
    svcerr_decode(transport);
    return;
  }
  DeviceWriteResp resp{};
  resp.error = AccessError(parms.linkId, peer);
  if (resp.error != kErrorNone) {
    Log(peer, "device_write on link " + std::to_string(parms.linkId) + " -> error " + std::to_string(resp.error));
  } else {
    Log(peer, "device_write " + std::to_string(parms.dataLength) + " bytes" + ((parms.flags & kFlagEnd) != 0 ? " END" : ""));
    for (const std::string& message : input_.Feed(parms.data, parms.dataLength)) Answer(message, peer);
    // END closes a message that has no newline: "*IDN?" with END is answered now, without it the
    // text waits for a later write. An empty rest is skipped, so the device gets no empty message.
    if ((parms.flags & kFlagEnd) != 0) {
      const std::string rest = input_.TakeRest();
      if (!rest.empty()) Answer(rest, peer);
    }
    resp.size = parms.dataLength;
  }
  svc_freeargs(transport, reinterpret_cast<xdrproc_t>(XdrDeviceWriteParms), reinterpret_cast<char*>(&parms));
  svc_sendreply(transport, reinterpret_cast<xdrproc_t>(XdrDeviceWriteResp), reinterpret_cast<char*>(&resp));
}

// Gives the next piece of the oldest answer; frontRead_ marks how far earlier reads got. For
// "1.5\n", a read of 3 bytes returns "1.5" with reason 1 (REQCNT), and the next one the newline
// with reason 4 (END). A single read of 4 bytes gets both, reason 5.
void Vxi11Endpoint::Read(SVCXPRT* transport, const std::string& peer) {
  DeviceReadParms parms{};
  if (!svc_getargs(transport, reinterpret_cast<xdrproc_t>(XdrDeviceReadParms), reinterpret_cast<char*>(&parms))) {
    svcerr_decode(transport);
    return;
  }
  DeviceReadResp resp{};
  std::string data;
  resp.error = AccessError(parms.linkId, peer);
  if (resp.error == kErrorNone && output_.empty()) resp.error = kErrorIoTimeout;
  if (resp.error == kErrorNone) {
    const std::string& front = output_.front();
    // The last limit keeps the reply encodable, as XdrDeviceReadResp fails on more; a longer
    // answer takes several reads.
    size_t count = std::min<size_t>({parms.requestSize, front.size() - frontRead_, kMaxWriteBytes});
    if ((parms.flags & kFlagTermCharSet) != 0) {
      // Searches from the first unread byte and ignores a hit this read does not reach. For
      // "A,B\n" with term character ',' and 10 bytes asked, at is 1 and count 2: "A," goes out
      // with reason 2, and "B\n" stays for the next read.
      const size_t at = front.find(parms.termChar, frontRead_);
      if (at != std::string::npos && at < frontRead_ + count) {
        count = at - frontRead_ + 1;
        resp.reason |= kReasonTermChar;
      }
    }
    data = front.substr(frontRead_, count);
    frontRead_ += count;
    if (count == parms.requestSize) resp.reason |= kReasonRequestCount;
    if (frontRead_ == front.size()) {
      resp.reason |= kReasonEnd;
      output_.pop_front();
      frontRead_ = 0;
    }
  }
  Log(peer, "device_read " + std::to_string(parms.requestSize) + " bytes -> " +
                (resp.error == kErrorNone ? "\"" + Printable(data) + "\" reason " + std::to_string(resp.reason)
                                          : "error " + std::to_string(resp.error)));
  // Points into data, which must live until svc_sendreply has encoded it. XDR allocated nothing
  // here, so nothing is freed.
  resp.data = data.data();
  resp.dataLength = static_cast<u_int>(data.size());
  svc_sendreply(transport, reinterpret_cast<xdrproc_t>(XdrDeviceReadResp), reinterpret_cast<char*>(&resp));
}

// An answer counts as waiting until its last byte is read, so a partly read one still does. On an
// error stb stays 0.
void Vxi11Endpoint::ReadStatusByte(SVCXPRT* transport, const std::string& peer) {
  DeviceGenericParms parms{};
  if (!svc_getargs(transport, reinterpret_cast<xdrproc_t>(XdrDeviceGenericParms), reinterpret_cast<char*>(&parms))) {
    svcerr_decode(transport);
    return;
  }
  DeviceReadStbResp resp{};
  resp.error = AccessError(parms.linkId, peer);
  if (resp.error == kErrorNone) {
    resp.stb = device_.StatusByte(!output_.empty());
  }
  Log(peer, "device_readstb -> " + (resp.error == kErrorNone ? std::to_string(resp.stb) : "error " + std::to_string(resp.error)));
  svc_sendreply(transport, reinterpret_cast<xdrproc_t>(XdrDeviceReadStbResp), reinterpret_cast<char*>(&resp));
}

void Vxi11Endpoint::Clear(SVCXPRT* transport, const std::string& peer) {
  DeviceGenericParms parms{};
  if (!svc_getargs(transport, reinterpret_cast<xdrproc_t>(XdrDeviceGenericParms), reinterpret_cast<char*>(&parms))) {
    svcerr_decode(transport);
    return;
  }
  int32_t error = AccessError(parms.linkId, peer);
  if (error == kErrorNone) {
    // The unfinished message is taken and discarded. frontRead_ must return to 0 with the queue,
    // or the next answer would lose its first bytes.
    input_.TakeRest();
    output_.clear();
    frontRead_ = 0;
  }
  Log(peer, "device_clear -> " + (error == kErrorNone ? std::string("buffers emptied") : "error " + std::to_string(error)));
  svc_sendreply(transport, reinterpret_cast<xdrproc_t>(XdrDeviceError), reinterpret_cast<char*>(&error));
}

// Ignores the lock: a link may go while another holds it. The error is settled before ForgetLink,
// after which the number is unknown in any case.
void Vxi11Endpoint::DestroyLink(SVCXPRT* transport, const std::string& peer) {
  int32_t linkId = 0;
  if (!svc_getargs(transport, reinterpret_cast<xdrproc_t>(XdrDeviceLink), reinterpret_cast<char*>(&linkId))) {
    svcerr_decode(transport);
    return;
  }
  int32_t error = links_.count(linkId) == 1 ? kErrorNone : kErrorInvalidLink;
  ForgetLink(linkId);
  Log(peer, "destroy_link " + std::to_string(linkId) + (error == kErrorNone ? "" : " -> error " + std::to_string(error)));
  svc_sendreply(transport, reinterpret_cast<xdrproc_t>(XdrDeviceError), reinterpret_cast<char*>(&error));
}

// The descriptor is libtirpc's and may have been closed or reused since the link was made:
// getpeername then fails or, for another client, gives a different peer text.
bool Vxi11Endpoint::StillConnected(int32_t linkId) const {
  auto link = links_.find(linkId);
  if (link == links_.end()) return false;
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(link->second.fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
  if (PeerText(reinterpret_cast<const sockaddr*>(&peer)) != link->second.peer) return false;
  // A client that closed and whose end libtirpc has not read yet: nothing but the end waits.
  char byte;
  // Peeking leaves a waiting request for libtirpc, and not waiting keeps the only thread from
  // blocking. 0 means the client closed; data, or an error that only says nothing can be read now,
  // means it is still there.
  const ssize_t got = ::recv(link->second.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

// The only place that erases links, so a lock cannot outlive its link. An unknown number changes
// nothing.
void Vxi11Endpoint::ForgetLink(int32_t linkId) {
  links_.erase(linkId);
  if (lockHolder_ == linkId) lockHolder_ = 0;
}

// Guards the calls that use the buffers, the status byte or the lock. A holder whose connection
// ended loses the lock only here, when another valid link asks.
int32_t Vxi11Endpoint::AccessError(int32_t linkId, const std::string& peer) {
  if (links_.count(linkId) == 0) return kErrorInvalidLink;
  if (lockHolder_ == 0 || lockHolder_ == linkId) return kErrorNone;
  if (!StillConnected(lockHolder_)) {
    Log(peer, "lock of link " + std::to_string(lockHolder_) + " released: its connection is gone");
    ForgetLink(lockHolder_);
    return kErrorNone;
  }
  return kErrorLockedByAnotherLink;
}

// The holder may lock again, but this is not counted: one unlock frees the lock however often it
// was taken.
void Vxi11Endpoint::Lock(SVCXPRT* transport, const std::string& peer) {
  DeviceLockParms parms{};
  if (!svc_getargs(transport, reinterpret_cast<xdrproc_t>(XdrDeviceLockParms), reinterpret_cast<char*>(&parms))) {
    svcerr_decode(transport);
    return;
  }
  int32_t error = AccessError(parms.linkId, peer);
  if (error == kErrorNone) lockHolder_ = parms.linkId;
  Log(peer, "device_lock link " + std::to_string(parms.linkId) + " -> " +
                (error == kErrorNone ? std::string("locked") : "error " + std::to_string(error)));
  svc_sendreply(transport, reinterpret_cast<xdrproc_t>(XdrDeviceError), reinterpret_cast<char*>(&error));
}

// Checks for itself, since AccessError would give 11 where 12 is due: while link 1 holds the lock,
// an unlock by link 2 gets 12, as does one when nobody holds it.
void Vxi11Endpoint::Unlock(SVCXPRT* transport, const std::string& peer) {
  int32_t linkId = 0;
  if (!svc_getargs(transport, reinterpret_cast<xdrproc_t>(XdrDeviceLink), reinterpret_cast<char*>(&linkId))) {
    svcerr_decode(transport);
    return;
  }
  int32_t error = kErrorNone;
  if (links_.count(linkId) == 0) {
    error = kErrorInvalidLink;
  } else if (lockHolder_ != linkId) {
    error = kErrorNoLockHeld;
  } else {
    lockHolder_ = 0;
  }
  Log(peer, "device_unlock link " + std::to_string(linkId) + " -> " +
                (error == kErrorNone ? std::string("unlocked") : "error " + std::to_string(error)));
  svc_sendreply(transport, reinterpret_cast<xdrproc_t>(XdrDeviceError), reinterpret_cast<char*>(&error));
}

}  // namespace siminstr
