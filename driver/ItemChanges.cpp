// Changes of existing items: aliases (configuration file), serial settings (through VISA),
// and configured serial-over-Ethernet and TCPIP resources (configuration file).

#include <cstdio>
#include <cstring>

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
#include "rules/WideText.h"

using namespace zu::driver;
using zu::driver::ScopedConfigLock;

std::vector<VisaConfigRsrcEntry> CVisaSysExpertDriver::CopyOfTable() const {
  if (rsrcTable.count == 0) return {};
  return std::vector<VisaConfigRsrcEntry>(rsrcTable.entries, rsrcTable.entries + rsrcTable.count);
}

HRESULT CVisaSysExpertDriver::WriteTable() { return VisaConfigSet(config, VISACFG_RSRC_TABLE, &rsrcTable); }

HRESULT CVisaSysExpertDriver::WriteTable(const std::vector<VisaConfigRsrcEntry>& entries) {
  VisaConfigRsrcTable table;
  table.count = static_cast<uint32_t>(entries.size());
  // The store only reads the entries it is handed.
  table.entries = entries.empty() ? nullptr : const_cast<VisaConfigRsrcEntry*>(entries.data());
  return VisaConfigSet(config, VISACFG_RSRC_TABLE, &table);
}

std::string CVisaSysExpertDriver::MakeUniqueAlias(const std::string& alias) const {
  // One of the first count + 1 candidates is always free.
  for (uint32_t n = 1; n <= rsrcTable.count + 1; ++n) {
    const std::string candidate = alias + "-" + std::to_string(n);
    if (FindRecord(candidate, true) >= 0) continue;
    // Too long for an alias: the former holder simply loses its alias.
    return IsAsciiWordAlias(candidate) ? candidate : std::string();
  }
  return std::string();
}

// ---------------------------------------------------------------------------------------

HRESULT CVisaSysExpertDriver::SetItemAlias(const wchar_t* name, const wchar_t* alias,
                                           uint32_t flags, int32_t* takenOver,
                                           CzuBStr* otherResource) {
  return CallAtBoundary([&]() -> HRESULT {
    const std::string narrowName = zu::dsc::Narrow(name);
    const std::string narrowAlias = zu::dsc::Narrow(alias);
    // What an attempt that is worked out anew named is dropped with it.
    CzuBStr other;
    const HRESULT result = WriteChange([&] {
      if (takenOver != nullptr) *takenOver = 0;
      other.Attach(nullptr);
      return SetItemAliasLocked(narrowName, narrowAlias, flags, takenOver,
                                otherResource != nullptr ? &other : nullptr);
    });
    if (otherResource != nullptr && !other.IsNull()) otherResource->SetOut(other.Detach());
    return result;
  });
}

HRESULT CVisaSysExpertDriver::SetItemAliasLocked(const std::string& name,
                                                 const std::string& alias, uint32_t flags,
                                                 int32_t* takenOver, CzuBStr* otherResource) {
  if (config == nullptr) return E_FAIL;
  // The expert checks alias texts already; the driver refuses them too, so that no text
  // that breaks the alias record can reach the file.
  if (!IsAsciiWordAlias(alias)) return VQ_E_INVALID_ALIAS;
  const int32_t own = FindRecord(name, false);
  // The table is changed where it is, not in a copy of every entry: each path below that
  // changes it ends in a commit, which reads the table back from the file whatever the save
  // gave, so nothing changed here outlives a change that did not reach the disk.
  VisaConfigRsrcEntry* const entries = rsrcTable.entries;

  if (alias.empty()) {
    // Removing an alias that is not there writes nothing.
    if (own < 0 || entries[own].alias[0] == '\0') return S_OK;
    entries[own].alias[0] = '\0';
    return CommitConfiguration(WriteTable());
  }

  int32_t changedHolder = -1;
  const int32_t holder = FindRecord(alias, true);
  if (holder >= 0 && holder == own) {
    if (std::strcmp(entries[own].alias, alias.c_str()) == 0) return S_OK;
    // Only the letter case differs: the new spelling is kept.
  } else if (holder >= 0) {
    if (takenOver != nullptr) *takenOver = 1;
    if ((flags & 1u) == 0) return VQ_E_ALREADY_IN_USE;
    const std::string unique = MakeUniqueAlias(alias);
    if (otherResource != nullptr) {
      wchar_t* other = AllocBStr(zu::dsc::Widen(entries[holder].name).c_str());
      if (other == nullptr) return E_OUTOFMEMORY;
      otherResource->SetOut(other);
    }
    // Checked before the holder's alias changes: this refusal commits nothing.
    if (own < 0 && !IsAllowedRsrcNameText(name)) return E_FAIL;
    CopyToField(unique, entries[holder].alias, sizeof entries[holder].alias);
    changedHolder = holder;
  }

  if (own >= 0) {
    CopyToField(alias, entries[own].alias, sizeof entries[own].alias);
    return CommitConfiguration(WriteTable());
  }

  // No entry yet: the alias alone is kept, in the alias list.
  if (!IsAllowedRsrcNameText(name)) return E_FAIL;
  if (changedHolder >= 0) {
    const int32_t written = WriteTable();
    if (written != VISACFG_OK) return CommitConfiguration(written);
  }
  VisaConfigRsrcEntry entry;
  std::memset(&entry, 0, sizeof entry);
  entry.enabled = 0;
  CopyToField(name, entry.name, sizeof entry.name);
  CopyToField(alias, entry.alias, sizeof entry.alias);
  entry.isStatic = 0;
  entry.aliasOnly = 1;
  entry.extra = 0;
  return CommitConfiguration(VisaConfigSet(config, VISACFG_ADD_RSRC, &entry));
}

// ---------------------------------------------------------------------------------------

HRESULT CVisaSysExpertDriver::ApplySerialSettings(const wchar_t* name, IvqSysPropertyBag* bag,
                                                  CzuBStr* message) {
  return CallAtBoundary([&]() -> HRESULT {
    if (bag == nullptr) return E_POINTER;
    const std::string narrow = zu::dsc::Narrow(name);
    VisaHandle session;
    if (OpenSession(rmSession, narrow.c_str(), VI_NO_LOCK, &session) < 0) {
      SetMessage(message, kMessageNotAccessible);
      return VQ_E_RESOURCE_NOT_ACCESSIBLE;
    }
    static const struct {
      PropertyTag tag;
      ViAttr attribute;
    } kSettings[] = {{TagBaudRate, VI_ATTR_ASRL_BAUD},
                     {TagDataBits, VI_ATTR_ASRL_DATA_BITS},
                     {TagParity, VI_ATTR_ASRL_PARITY},
                     {TagStopBits, VI_ATTR_ASRL_STOP_BITS},
                     {TagFlowControl, VI_ATTR_ASRL_FLOW_CNTRL}};
    HRESULT result = S_OK;
    for (const auto& s : kSettings) {
      uint32_t value = 0;
      const HRESULT read = ReadULong(bag, s.tag, &value);
      if (FAILED(read)) {
        result = read;
        break;
      }
      if (Calls().viSetAttribute(session.get(), s.attribute, static_cast<ViAttrState>(value)) <
          0) {
        // Settings made before the refused one stay made.
        const bool baud = s.tag == TagBaudRate;
        SetMessage(message, baud ? kMessageBaudRate : kMessageCombination);
        result = baud ? VQ_E_INVALID_VALUE : VQ_E_INVALID_COMBINATION;
        break;
      }
    }
    return result;
  });
}

// ---------------------------------------------------------------------------------------

HRESULT CVisaSysExpertDriver::ModifyItem(const wchar_t* name, IvqSysPropertyBag* bag,
                                         int32_t* result) {
  if (bag == nullptr || result == nullptr) return E_POINTER;
  *result = 0;
  std::string changedName;
  const HRESULT modified = CallAtBoundary([&]() -> HRESULT {
    // The bag is read before any lock is taken (ItemChangeRequest).
    const ItemChangeRequest request = ReadItemChangeRequest(bag);
    const std::string narrow = zu::dsc::Narrow(name);
    return WriteChange([&] {
      changedName.clear();
      return ModifyItemLocked(narrow, request, &changedName);
    });
  });
  // The notice goes out after the lock has been released.
  if (modified == S_OK && !changedName.empty()) NotifyItemChanged(changedName);
  return modified;
}

HRESULT CVisaSysExpertDriver::ModifyItemLocked(const std::string& name,
                                               const ItemChangeRequest& request,
                                               std::string* changedName) {
  if (config == nullptr) return E_FAIL;
  const int32_t index = FindRecord(name, false);
  if (index < 0) return VQ_E_RESOURCE_NOT_ACCESSIBLE;
  if (FAILED(request.kindRead)) return request.kindRead;

  std::vector<VisaConfigRsrcEntry> entries = CopyOfTable();
  VisaConfigRsrcEntry& entry = entries[index];
  if (request.kind == kInterfaceKindSerial) {
    if (FAILED(request.serialRead)) return request.serialRead;
    entry.serial.baudRate = request.serial[0];
    entry.serial.dataBits = request.serial[1];
    entry.serial.parity = request.serial[2];
    entry.serial.stopBits = request.serial[3];
    entry.serial.flowCtrl = request.serial[4];
  } else if (request.kind == kInterfaceKindTcpip) {
    // Only a TCPIP resource is renamed by its host, port and device name; any other entry
    // would vanish from its section and come back as a TCPIP one under its alias.
    if (ClassifyRsrcName(entry.name) != RSRC_CLASS_TCPIP) return VQ_E_INVALID_VALUE;
    if (FAILED(request.tcpipRead)) return request.tcpipRead;
    const int32_t other = FindRecord(request.tcpip.name, false);
    if (other == index) return S_OK;  // host, port and device name as they were
    if (other >= 0) return VQ_E_ALREADY_IN_USE;
    CopyToField(request.tcpip.name, entry.name, sizeof entry.name);
  }

  // The commit re-reads the table, so the name is taken now.
  const std::string resourceName = entry.name;
  const HRESULT committed = CommitConfiguration(WriteTable(entries));
  if (FAILED(committed)) return committed;
  *changedName = resourceName;
  return S_OK;
}
