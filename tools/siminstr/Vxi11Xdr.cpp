/*
 * Describes each argument and result once for libtirpc, which uses the same routine to decode,
 * encode or free, as the XDR handle says. The order of the calls is the order on the wire, and &&
 * stops at the first field that fails, which the endpoint answers with a decode error when it was
 * reading arguments.
 */
#include "tools/siminstr/Vxi11Xdr.h"

namespace siminstr {

// A device name longer than kMaxDeviceNameBytes fails the decoding.
bool_t XdrCreateLinkParms(XDR* xdrs, CreateLinkParms* p) {
  return xdr_int32_t(xdrs, &p->clientId) && xdr_bool(xdrs, &p->lockDevice) && xdr_u_int32_t(xdrs, &p->lockTimeout) &&
         xdr_string(xdrs, &p->device, kMaxDeviceNameBytes);
}

bool_t XdrCreateLinkResp(XDR* xdrs, CreateLinkResp* p) {
  return xdr_int32_t(xdrs, &p->error) && xdr_int32_t(xdrs, &p->linkId) && xdr_u_short(xdrs, &p->abortPort) &&
         xdr_u_int32_t(xdrs, &p->maxRecvSize);
}

// The data travels as a length, the bytes and padding to a multiple of four: 5 bytes take 4 + 5 +
// 3 = 12.
bool_t XdrDeviceWriteParms(XDR* xdrs, DeviceWriteParms* p) {
  return xdr_int32_t(xdrs, &p->linkId) && xdr_u_int32_t(xdrs, &p->ioTimeout) &&
         xdr_u_int32_t(xdrs, &p->lockTimeout) && xdr_int32_t(xdrs, &p->flags) &&
         xdr_bytes(xdrs, &p->data, &p->dataLength, kMaxWriteBytes);
}

bool_t XdrDeviceWriteResp(XDR* xdrs, DeviceWriteResp* p) {
  return xdr_int32_t(xdrs, &p->error) && xdr_u_int32_t(xdrs, &p->size);
}

bool_t XdrDeviceReadParms(XDR* xdrs, DeviceReadParms* p) {
  return xdr_int32_t(xdrs, &p->linkId) && xdr_u_int32_t(xdrs, &p->requestSize) &&
         xdr_u_int32_t(xdrs, &p->ioTimeout) && xdr_u_int32_t(xdrs, &p->lockTimeout) &&
         xdr_int32_t(xdrs, &p->flags) && xdr_char(xdrs, &p->termChar);
}

// Encoding fails above kMaxWriteBytes, so Read has to limit its count to that.
bool_t XdrDeviceReadResp(XDR* xdrs, DeviceReadResp* p) {
  return xdr_int32_t(xdrs, &p->error) && xdr_int32_t(xdrs, &p->reason) &&
         xdr_bytes(xdrs, &p->data, &p->dataLength, kMaxWriteBytes);
}

// Here lockTimeout comes before ioTimeout, the reverse of the write and read arguments.
bool_t XdrDeviceGenericParms(XDR* xdrs, DeviceGenericParms* p) {
  return xdr_int32_t(xdrs, &p->linkId) && xdr_int32_t(xdrs, &p->flags) && xdr_u_int32_t(xdrs, &p->lockTimeout) &&
         xdr_u_int32_t(xdrs, &p->ioTimeout);
}

bool_t XdrDeviceReadStbResp(XDR* xdrs, DeviceReadStbResp* p) {
  return xdr_int32_t(xdrs, &p->error) && xdr_u_char(xdrs, &p->stb);
}

bool_t XdrDeviceLockParms(XDR* xdrs, DeviceLockParms* p) {
  return xdr_int32_t(xdrs, &p->linkId) && xdr_int32_t(xdrs, &p->flags) && xdr_u_int32_t(xdrs, &p->lockTimeout);
}

bool_t XdrDeviceLink(XDR* xdrs, int32_t* linkId) { return xdr_int32_t(xdrs, linkId); }

bool_t XdrDeviceError(XDR* xdrs, int32_t* error) { return xdr_int32_t(xdrs, error); }

bool_t XdrPortmapperMapping(XDR* xdrs, PortmapperMapping* p) {
  return xdr_u_int32_t(xdrs, &p->program) && xdr_u_int32_t(xdrs, &p->version) &&
         xdr_u_int32_t(xdrs, &p->protocol) && xdr_u_int32_t(xdrs, &p->port);
}

}  // namespace siminstr
