// Serial (ASRL) items: the port's name and description from the library's instance name, and
// its line settings, read from the session or, when it cannot be opened, from the
// configuration file. Parallel ports (LPT) have no line settings.
#include <cstdio>

#include "config/RsrcNameGrammar.h"
#include "driver/BagAccess.h"
#include "driver/items/ItemKinds.h"
#include "driver/items/SessionReads.h"

namespace zu::driver::items {

namespace {

bool IsParallelPort(const std::string& port) { return port.find("LPT") != std::string::npos; }

// "ASRL1 (/dev/ttyS0)" -> "/dev/ttyS0": the text after the first '(' (which must not be the
// first character) up to the next blank or ')'; empty when there is none.
std::string PortNameOf(const std::string& instanceName) {
  const size_t open = instanceName.find('(');
  if (open == std::string::npos || open == 0) return std::string();
  const size_t end = instanceName.find_first_of(" )", open + 1);
  return instanceName.substr(open + 1, end == std::string::npos ? std::string::npos : end - open - 1);
}

// "ASRL1 (COM1 - USB serial)" -> "USB serial)" up to the last ')': the part between the
// first " - " and the last ')' when " - " comes first, else the whole name.
std::string PortDescriptionOf(const std::string& instanceName) {
  const size_t dash = instanceName.find(" - ");
  const size_t close = instanceName.rfind(')');
  if (dash == std::string::npos || close == std::string::npos || dash >= close) {
    return instanceName;
  }
  return instanceName.substr(dash + 3, close - (dash + 3));
}

std::string ComPortName(uint16_t number) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "COM%u", static_cast<unsigned>(number));
  return buffer;
}

void PutLineSettings(uint32_t baud, uint32_t dataBits, uint32_t parity, uint32_t stopBits,
                     uint32_t flow, IvqSysPropertyBag4* bag) {
  PutULong(bag, TagBaudRate, baud);
  PutULong(bag, TagDataBits, dataBits);
  PutULong(bag, TagParity, parity);
  PutULong(bag, TagStopBits, stopBits);
  PutULong(bag, TagFlowControl, flow);
}

bool HasSerialSettings(const VisaConfigRsrcEntry& entry) {
  if (entry.aliasOnly != 0) return false;
  const int rsrcClass = ClassifyRsrcName(entry.name);
  return rsrcClass == RSRC_CLASS_ASRL_INSTR || rsrcClass == RSRC_CLASS_ASRL_ENET_INSTR;
}

}  // namespace

HRESULT FillSerialFromSession(const SessionItem& item, IvqSysPropertyBag4* bag) {
  const std::string instance = RequireText(item.session, VI_ATTR_INTF_INST_NAME);
  std::string port = PortNameOf(instance);
  if (port.empty()) port = ComPortName(RequireAttribute<uint16_t>(item.session, VI_ATTR_INTF_NUM));
  PutString(bag, TagPortName, port);
  PutString(bag, TagPortDescription, PortDescriptionOf(instance));
  if (IsParallelPort(port)) return S_OK;
  // An unreadable setting is reported as 0: no valid setting has that value.
  uint32_t baud = 0;
  uint16_t dataBits = 0, parity = 0, stopBits = 0, flow = 0;
  ReadAttribute(item.session, VI_ATTR_ASRL_BAUD, &baud);
  ReadAttribute(item.session, VI_ATTR_ASRL_DATA_BITS, &dataBits);
  ReadAttribute(item.session, VI_ATTR_ASRL_PARITY, &parity);
  ReadAttribute(item.session, VI_ATTR_ASRL_STOP_BITS, &stopBits);
  ReadAttribute(item.session, VI_ATTR_ASRL_FLOW_CNTRL, &flow);
  PutLineSettings(baud, dataBits, parity, stopBits, flow, bag);
  return S_OK;
}

void FillSerialFromConfiguration(const NamedItem& item, IvqSysPropertyBag4* bag) {
  PutULong(bag, TagInterfaceKind, kInterfaceKindSerial);
  PutString(bag, TagPortName, "");
  if (item.record == nullptr || !HasSerialSettings(*item.record)) return;
  const VisaConfigSerialSettings& s = item.record->serial;
  const std::string systemName = s.systemName;
  PutString(bag, TagPortName, systemName);
  if (IsParallelPort(systemName)) return;
  PutLineSettings(s.baudRate, s.dataBits, s.parity, s.stopBits, s.flowCtrl, bag);
}

void FillSerialMinimal(IvqSysPropertyBag4* bag) { PutString(bag, TagPortName, ""); }

}  // namespace zu::driver::items
