#include "driver/ItemRequests.h"

#include "config/RsrcNameGrammar.h"
#include "driver/BagAccess.h"
#include "driver/ItemRules.h"
#include "zuvisa/TcpipName.h"
#include "driver/PropertyTags.h"

namespace zu::driver {

HRESULT ReadOptionalString(IvqSysPropertyBag* bag, PropertyTag tag, const std::string& fallback,
                           std::string* value) {
  const HRESULT read = ReadString(bag, tag, value);
  if (read == VQ_E_PROPERTY_NOT_FOUND) {
    *value = fallback;
    return S_OK;
  }
  return read;
}

HRESULT ReadOptionalULong(IvqSysPropertyBag* bag, PropertyTag tag, uint32_t fallback,
                          uint32_t* value) {
  const HRESULT read = ReadULong(bag, tag, value);
  if (read == VQ_E_PROPERTY_NOT_FOUND) {
    *value = fallback;
    return S_OK;
  }
  return read;
}

HRESULT ReadTcpipRequest(IvqSysPropertyBag* bag, TcpipRequest* request) {
  if (FAILED(ReadString(bag, TagHostName, &request->host))) {
    const HRESULT read = ReadString(bag, TagIpAddress, &request->host);
    if (FAILED(read)) return read;
  }
  if (!IsAllowedTcpipField(request->host)) return VQ_E_INVALID_VALUE;
  HRESULT read = ReadOptionalString(bag, TagTcpipDeviceName, "", &request->deviceName);
  if (FAILED(read)) return read;
  read = ReadOptionalULong(bag, TagTcpipPort, 0, &request->port);
  if (FAILED(read)) return read;
  if (request->port > 65535) return VQ_E_INVALID_VALUE;
  if (request->port != 0 && !request->deviceName.empty()) return VQ_E_INVALID_COMBINATION;
  if (!request->deviceName.empty() && !IsAllowedTcpipField(request->deviceName)) {
    return VQ_E_INVALID_VALUE;
  }
  request->name = zuvisa::TcpipResourceName(request->host, request->deviceName, request->port);
  // A name the configuration file cannot hold is refused rather than cut short.
  if (request->name.size() > kRsrcNameMaxLength || ClassifyRsrcName(request->name.c_str()) !=
                                                       RSRC_CLASS_TCPIP) {
    return VQ_E_INVALID_VALUE;
  }
  return S_OK;
}

}  // namespace zu::driver

namespace zu::driver {

ItemChangeRequest ReadItemChangeRequest(IvqSysPropertyBag* bag) {
  ItemChangeRequest request;
  request.kindRead = ReadInterfaceKind(bag, &request.kind);
  if (FAILED(request.kindRead)) return request;
  if (request.kind == kInterfaceKindSerial) {
    const PropertyTag tags[5] = {TagBaudRate, TagDataBits, TagParity, TagStopBits,
                                 TagFlowControl};
    for (int i = 0; i < 5 && SUCCEEDED(request.serialRead); ++i) {
      request.serialRead = ReadULong(bag, tags[i], &request.serial[i]);
    }
  } else if (request.kind == kInterfaceKindTcpip) {
    request.tcpipRead = ReadTcpipRequest(bag, &request.tcpip);
  }
  return request;
}

}  // namespace zu::driver
