// Creating, deleting and importing configured resources: TCPIP instruments and sockets, and
// serial ports reached over Ethernet.

#include <cstring>
#include <set>

#include "config/RsrcNameGrammar.h"
#include "driver/BagAccess.h"
#include "driver/CVisaSysExpertDriver.h"
#include "driver/DriverBoundary.h"
#include "driver/DriverCalls.h"
#include "driver/DriverText.h"
#include "driver/ItemRequests.h"
#include "driver/ItemRules.h"
#include "driver/PropertyTags.h"
#include "driver/VisaHandle.h"
#include "expert/objmodel/CvqDynamicPropertyBag.h"
#include "expert/objmodel/Enumerators.h"
#include "rules/WideText.h"

using namespace zu::driver;
using zu::driver::ScopedConfigLock;

namespace {

// Serial settings of a new serial port on a device server: 9600 baud, 8 data bits, no
// parity, one stop bit, no flow control.
constexpr uint32_t kDefaultBaudRate = 9600;
constexpr uint32_t kDefaultDataBits = 8;
constexpr uint32_t kDefaultParity = 0;
constexpr uint32_t kDefaultStopBits = 10;
constexpr uint32_t kDefaultFlowControl = 0;

}  // namespace

// What a request describes, checked against the table. Shared by ValidateNewItem and
// CreateItem: CreateItem repeats the checks under its exclusive lock, so that two requests
// validated at the same time cannot both be created with one alias or one name.
struct NewItem {
  uint32_t kind = 0;
  std::string alias;
  std::string name;
  std::string serverName;  // kind 5
  TcpipRequest tcpip;      // kind 6
};

namespace {

// The checks of a request that need only the table. Adds the tags it used to `used`.
// REQUIRES: the driver's lock held (shared or exclusive).
template <class FindRecordFn, class EntriesFn>
HRESULT CheckRequest(IvqSysPropertyBag* request, NewItem* item, std::set<PropertyTag>* used,
                     FindRecordFn findRecord, EntriesFn forEachEntry) {
  std::string alias;
  const HRESULT readAlias = ReadString(request, TagAlias, &alias);
  // An alias the host sent but in another type would otherwise be dropped while the item
  // is created as if all was well.
  if (readAlias == VQ_E_PROPERTY_TYPE_MISMATCH) return VQ_E_INVALID_ALIAS;
  if (SUCCEEDED(readAlias) && !alias.empty()) {
    if (!IsAsciiWordAlias(alias)) return VQ_E_INVALID_ALIAS;
    if (findRecord(alias, true) >= 0) return VQ_E_ALREADY_IN_USE;
    used->insert(TagAlias);
    item->alias = alias;
  }
  int64_t kind = 0;
  HRESULT read = ReadInterfaceKind(request, &kind);
  if (FAILED(read)) return read;
  item->kind = kind < 0 || kind > UINT32_MAX ? 0 : static_cast<uint32_t>(kind);

  if (item->kind == kInterfaceKindSerial) {
    read = ReadString(request, TagResourceName, &item->name);
    if (FAILED(read)) return read;
    uint16_t port = 0;
    if (ParseAsrlInstrName(item->name.c_str(), &port) == 0) return VQ_E_INVALID_VALUE;
    read = ReadString(request, TagPortName, &item->serverName);
    if (FAILED(read)) return read;
    if (!IsAllowedServerName(item->serverName)) return VQ_E_INVALID_VALUE;
    HRESULT clash = S_OK;
    forEachEntry([&](const VisaConfigRsrcEntry& entry) {
      if (entry.aliasOnly == 0 && ClassifyRsrcName(entry.name) == RSRC_CLASS_ASRL_INSTR &&
          item->serverName == entry.serial.systemName) {
        clash = VQ_E_ALREADY_IN_USE;
      }
      // One port is configured once, however its name is spelt (ASRL3, ASRL03::INSTR).
      uint16_t configuredPort = 0;
      if (entry.aliasOnly == 0 && SerialPortNumber(entry.name, &configuredPort) &&
          configuredPort == port) {
        clash = VQ_E_ALREADY_IN_USE;
      }
    });
    if (FAILED(clash)) return clash;
    used->insert(TagResourceName);
    used->insert(TagPortName);
    return S_OK;
  }

  if (item->kind == kInterfaceKindTcpip) {
    read = ReadTcpipRequest(request, &item->tcpip);
    if (FAILED(read)) return read;
    item->name = item->tcpip.name;
    used->insert(TagHostName);
    used->insert(TagIpAddress);
    used->insert(TagTcpipDeviceName);
    used->insert(TagTcpipPort);
    return S_OK;
  }
  return VQ_E_INVALID_VALUE;
}

}  // namespace

HRESULT CVisaSysExpertDriver::ValidateNewItem(IvqSysPropertyBag* request,
                                              IvqSysEnumPropertyTag** tags, int32_t* /*third*/) {
  if (tags != nullptr) *tags = nullptr;
  return CallAtBoundary([&]() -> HRESULT {
    if (request == nullptr || tags == nullptr) return E_POINTER;
    ScopedConfigLock lock = LockForReading();
    return ValidateNewItemLocked(request, tags);
  });
}

HRESULT CVisaSysExpertDriver::ValidateNewItemLocked(IvqSysPropertyBag* request,
                                                    IvqSysEnumPropertyTag** tags) {
  std::set<PropertyTag> used;
  if (BagHas(request, Tag1009)) {
    bool value = false;
    const HRESULT read = ReadBool(request, Tag1009, &value);
    if (FAILED(read)) return read;
    if (value) return VQ_E_INVALID_VALUE;
    used.insert(Tag1009);
  }
  if (BagHas(request, TagManufacturerName)) used.insert(TagManufacturerName);
  if (BagHas(request, TagModelName)) used.insert(TagModelName);
  bool isDevice = false;
  const HRESULT readDevice = ReadBool(request, TagIsDevice, &isDevice);
  if (FAILED(readDevice)) return readDevice;
  if (!isDevice) return VQ_E_INVALID_VALUE;
  used.insert(TagIsDevice);

  NewItem item;
  const HRESULT checked = CheckRequest(
      request, &item, &used,
      [this](const std::string& text, bool aliasOnly) { return FindRecord(text, aliasOnly); },
      [this](auto&& visit) {
        for (uint32_t i = 0; i < rsrcTable.count; ++i) visit(rsrcTable.entries[i]);
      });
  if (FAILED(checked)) return checked;

  if (item.kind == kInterfaceKindTcpip) {
    if (item.tcpip.port == 0 && item.tcpip.deviceName.empty()) {
      // A plain instrument must answer now: the host name alone is easily mistyped.
      VisaHandle session;
      if (OpenSession(rmSession, item.name.c_str(), VI_NO_LOCK, &session) < 0) {
        return VQ_E_INSTRUMENT_OPEN_FAILED;
      }
    }
    if (nameIndex.contains(item.name)) return VQ_E_ALREADY_IN_USE;
  }
  used.insert(TagInterfaceKind);
  *tags = zu::objmodel::CreatePropertyTagEnumerator(PropertyTagSet(used.begin(), used.end()));
  return S_OK;
}

HRESULT CVisaSysExpertDriver::CreateItem(IvqSysPropertyBag* request, IvqSysPropertyBag4** item) {
  if (item != nullptr) *item = nullptr;
  return CallAtBoundary([&]() -> HRESULT {
    if (request == nullptr || item == nullptr) return E_POINTER;
    // Read from a copy taken before any lock (see ItemChangeRequest): a host thread that
    // holds the request while it waits for the file cannot then wait for this one. A bag
    // that cannot be copied is read as it is.
    ZUComPtr<IvqSysPropertyBag> copy;
    if (request->Clone(copy.Receive()) == S_OK && copy) request = copy.get();
    std::string name;
    const HRESULT created = WriteChange([&] { return CreateItemLocked(request, &name); });
    if (FAILED(created)) return created;
    // Describing the new item opens it, which may take as long as the instrument makes it:
    // neither the file nor the driver is held for writing meanwhile.
    ZUComPtr<CvqDynamicPropertyBag> bag(zu::objmodel::CreatePropertyBag());
    ItemAddresses addresses;
    HRESULT filled;
    {
      ScopedConfigLock lock = LockForReading();
      // The resource stays configured when only its description fails.
      filled = FillItemProperties(name, bag.get(), false, addresses);
    }
    // The host name's address is waited for with no lock held.
    addresses.Complete();
    if (FAILED(filled)) return filled;
    *item = bag.Detach();
    return S_OK;
  });
}

HRESULT CVisaSysExpertDriver::CreateItemLocked(IvqSysPropertyBag* request, std::string* name) {
  if (config == nullptr) return E_FAIL;
  NewItem wanted;
  std::set<PropertyTag> used;
  const HRESULT checked = CheckRequest(
      request, &wanted, &used,
      [this](const std::string& text, bool aliasOnly) { return FindRecord(text, aliasOnly); },
      [this](auto&& visit) {
        for (uint32_t i = 0; i < rsrcTable.count; ++i) visit(rsrcTable.entries[i]);
      });
  if (FAILED(checked)) return checked;
  if (wanted.kind == kInterfaceKindTcpip && nameIndex.contains(wanted.name)) {
    return VQ_E_ALREADY_IN_USE;
  }

  VisaConfigRsrcEntry entry;
  std::memset(&entry, 0, sizeof entry);
  entry.enabled = 1;
  entry.isStatic = 1;
  entry.aliasOnly = 0;
  entry.extra = 0;
  if (!CopyToField(wanted.name, entry.name, sizeof entry.name) ||
      !CopyToField(wanted.alias, entry.alias, sizeof entry.alias)) {
    return VQ_E_INVALID_VALUE;
  }
  if (wanted.kind == kInterfaceKindSerial) {
    entry.serial.baudRate = kDefaultBaudRate;
    entry.serial.dataBits = kDefaultDataBits;
    entry.serial.parity = kDefaultParity;
    entry.serial.stopBits = kDefaultStopBits;
    entry.serial.flowCtrl = kDefaultFlowControl;
    if (!CopyToField(wanted.serverName, entry.serial.systemName,
                     sizeof entry.serial.systemName)) {
      return VQ_E_INVALID_VALUE;
    }
  }
  const HRESULT committed = CommitConfiguration(VisaConfigSet(config, VISACFG_ADD_RSRC, &entry));
  if (FAILED(committed)) return committed;
  *name = wanted.name;
  return S_OK;
}

HRESULT CVisaSysExpertDriver::DeleteItem(const wchar_t* name, int32_t mode) {
  return CallAtBoundary([&]() -> HRESULT {
    const std::string narrow = zu::dsc::Narrow(name);
    return WriteChange([&] { return DeleteItemLocked(narrow, mode); });
  });
}

HRESULT CVisaSysExpertDriver::DeleteItemLocked(const std::string& name, int32_t mode) {
  if (config == nullptr) return E_FAIL;
  const int32_t index = FindRecord(name, false);
  if (index < 0) return VQ_E_RESOURCE_NOT_ACCESSIBLE;
  if (rsrcTable.entries[index].isStatic == 0 &&
      ClassifyRsrcName(name.c_str()) != RSRC_CLASS_TCPIP) {
    return VQ_E_NOT_DELETABLE;
  }
  if (mode == -1) return S_OK;
  std::vector<VisaConfigRsrcEntry> entries = CopyOfTable();
  // The last entry takes the deleted one's place; the alias goes with the entry.
  entries[static_cast<size_t>(index)] = entries.back();
  entries.pop_back();
  return CommitConfiguration(WriteTable(entries));
}
