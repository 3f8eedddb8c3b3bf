// TCPIP items (VXI-11 INSTR and raw SOCKET): host, address and device name or port, from the
// session or from the resource name (the address then resolved as a dotted IPv4 address).
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "config/RsrcNameGrammar.h"
#include "driver/BagAccess.h"
#include "driver/DriverCalls.h"
#include "driver/DriverText.h"
#include "driver/items/ItemKinds.h"
#include "driver/items/SessionReads.h"

namespace zu::driver::items {

namespace {

// The host's IPv4 address in dotted form; "" when it cannot be resolved or resolves to the
// any or broadcast address.
std::string DottedAddressOf(const char* host) {
  uint32_t address = 0;
  if (!Calls().resolveIpv4(host, &address) || address == htonl(INADDR_ANY) ||
      address == htonl(INADDR_BROADCAST)) {
    return std::string();
  }
  char text[INET_ADDRSTRLEN] = {};
  in_addr in;
  in.s_addr = address;
  if (::inet_ntop(AF_INET, &in, text, sizeof text) == nullptr) return std::string();
  return text;
}

}  // namespace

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
  PutString(bag, TagIpAddress, DottedAddressOf(host));
  PutString(bag, Tag1033, "");
  PutBool(bag, Tag1034, false);
  if (std::strcmp(rsrcClass, "SOCKET") == 0) {
    PutULong(bag, TagTcpipPort, port);
  } else {
    PutString(bag, TagTcpipDeviceName, device);
  }
}

}  // namespace zu::driver::items
