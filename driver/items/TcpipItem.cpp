// TCPIP items (VXI-11 INSTR and raw SOCKET): host, address and device name or port, from the
// session or from the resource name (the address then looked up with the operation's other
// host names, ItemAddresses.h).
#include <cstring>

#include "config/RsrcNameGrammar.h"
#include "driver/BagAccess.h"
#include "driver/DriverText.h"
#include "driver/items/ItemKinds.h"
#include "driver/items/SessionReads.h"

namespace zu::driver::items {

HRESULT FillTcpipFromSession(const SessionItem& item, IvqSysPropertyBag4* bag) {
  const ViSession session = item.session;
  PutString(bag, TagHostName, RequireText(session, VI_ATTR_TCPIP_HOSTNAME));
  const std::string address = RequireText(session, VI_ATTR_TCPIP_ADDR);
  const VisaConfigRsrcEntry* record = item.recordOf(item.rsrcName);
  if (record != nullptr && record->isStatic == 0) {
    // Configured, but not entered by hand.
    PutBool(bag, Tag1038, true);
    PutLong(bag, Tag1039, 1);
    PutULong(bag, Tag103A, 8);
  }
  PutLong(bag, Tag102B, 1);
  PutString(bag, TagIpAddress, address);
  if (item.classBits == kClassSocket) {
    uint16_t port = 0;
    ReadAttribute(session, VI_ATTR_TCPIP_PORT, &port);
    PutULong(bag, TagTcpipPort, port);
  } else {
    PutString(bag, TagTcpipDeviceName, RequireText(session, VI_ATTR_TCPIP_DEVICE_NAME));
  }
  PutString(bag, Tag1033, "");
  PutBool(bag, Tag1034, false);
  return S_OK;
}

void FillTcpipFromName(const NamedItem& item, IvqSysPropertyBag4* bag) {
  char rsrcClass[kRsrcFieldBufferSize] = {};
  char host[kRsrcFieldBufferSize] = {};
  char device[kRsrcFieldBufferSize] = {};
  uint16_t port = 0;
  if (ParseTcpipName(item.expandedName.c_str(), rsrcClass, host, device, &port) == 0) return;
  PutULong(bag, TagInterfaceKind, kInterfaceKindTcpip);
  PutLong(bag, Tag102B, 1);
  PutString(bag, TagHostName, host);
  item.addresses.Request(bag, host);
  PutString(bag, Tag1033, "");
  PutBool(bag, Tag1034, false);
  if (std::strcmp(rsrcClass, "SOCKET") == 0) {
    PutULong(bag, TagTcpipPort, port);
  } else {
    PutString(bag, TagTcpipDeviceName, device);
  }
}

}  // namespace zu::driver::items
