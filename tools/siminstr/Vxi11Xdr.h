// The arguments and results of the VXI-11 core channel procedures zu-siminstr serves, with
// their XDR routines for libtirpc's server side (written from the protocol's description;
// the client in simvisa/vxi11 has its own encoder, so each checks the other). Strings and
// byte arrays are allocated by the decoder and released with svc_freeargs.
#pragma once
#include <rpc/rpc.h>

#include <cstdint>

namespace siminstr {

constexpr u_int kMaxDeviceNameBytes = 256;
constexpr u_int kMaxWriteBytes = 1u << 20;

struct CreateLinkParms {
  int32_t clientId;
  bool_t lockDevice;
  u_int32_t lockTimeout;
  char* device;
};
struct CreateLinkResp {
  int32_t error;
  int32_t linkId;
  u_short abortPort;
  u_int32_t maxRecvSize;
};
struct DeviceWriteParms {
  int32_t linkId;
  u_int32_t ioTimeout;
  u_int32_t lockTimeout;
  int32_t flags;
  u_int dataLength;
  char* data;
};
struct DeviceWriteResp {
  int32_t error;
  u_int32_t size;
};
struct DeviceReadParms {
  int32_t linkId;
  u_int32_t requestSize;
  u_int32_t ioTimeout;
  u_int32_t lockTimeout;
  int32_t flags;
  char termChar;
};
struct DeviceReadResp {
  int32_t error;
  int32_t reason;
  u_int dataLength;
  char* data;
};
struct DeviceGenericParms {
  int32_t linkId;
  int32_t flags;
  u_int32_t lockTimeout;
  u_int32_t ioTimeout;
};
struct DeviceReadStbResp {
  int32_t error;
  u_char stb;
};
struct DeviceLockParms {
  int32_t linkId;
  int32_t flags;
  u_int32_t lockTimeout;
};
struct PortmapperMapping {
  u_int32_t program;
  u_int32_t version;
  u_int32_t protocol;
  u_int32_t port;
};

bool_t XdrCreateLinkParms(XDR* xdrs, CreateLinkParms* p);
bool_t XdrCreateLinkResp(XDR* xdrs, CreateLinkResp* p);
bool_t XdrDeviceWriteParms(XDR* xdrs, DeviceWriteParms* p);
bool_t XdrDeviceWriteResp(XDR* xdrs, DeviceWriteResp* p);
bool_t XdrDeviceReadParms(XDR* xdrs, DeviceReadParms* p);
bool_t XdrDeviceReadResp(XDR* xdrs, DeviceReadResp* p);
bool_t XdrDeviceGenericParms(XDR* xdrs, DeviceGenericParms* p);
bool_t XdrDeviceReadStbResp(XDR* xdrs, DeviceReadStbResp* p);
bool_t XdrDeviceLockParms(XDR* xdrs, DeviceLockParms* p);
bool_t XdrDeviceLink(XDR* xdrs, int32_t* linkId);
bool_t XdrDeviceError(XDR* xdrs, int32_t* error);
bool_t XdrPortmapperMapping(XDR* xdrs, PortmapperMapping* p);

// Program numbers and codes of the protocol (the server's own copy; see above). Written here
// again on purpose rather than taken from discovery/OncRpc.h: discovery is tested against
// these instruments, so the two share no code and a fault in one cannot hide in the other.
constexpr u_long kPortmapperProgram = 100000;
constexpr u_long kPortmapperVersion = 2;
constexpr u_long kPortmapperGetPort = 3;
constexpr u_int32_t kProtocolTcp = 6;
constexpr u_long kCoreProgram = 0x0607AF;
constexpr u_long kCoreVersion = 1;
constexpr u_long kCreateLink = 10;
constexpr u_long kDeviceWrite = 11;
constexpr u_long kDeviceRead = 12;
constexpr u_long kDeviceReadStb = 13;
constexpr u_long kDeviceClear = 15;
constexpr u_long kDeviceLock = 18;
constexpr u_long kDeviceUnlock = 19;
constexpr u_long kDestroyLink = 23;
constexpr int32_t kFlagEnd = 0x08;
constexpr int32_t kFlagTermCharSet = 0x80;
constexpr int32_t kReasonRequestCount = 0x01;
constexpr int32_t kReasonTermChar = 0x02;
constexpr int32_t kReasonEnd = 0x04;
constexpr int32_t kErrorNone = 0;
constexpr int32_t kErrorDeviceNotAccessible = 3;
constexpr int32_t kErrorInvalidLink = 4;
constexpr int32_t kErrorLockedByAnotherLink = 11;
constexpr int32_t kErrorNoLockHeld = 12;
constexpr int32_t kErrorIoTimeout = 15;

}  // namespace siminstr
