// The store's items by id: the plain number items, the GPIB boards and the registered-only
// switch, the defaults of a new file, and the dispatch of every item id to its handler
// (tables and lists live in VisaConfigRsrcTable.cpp and VisaConfigRemote.cpp).
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/internal/RsrcTableCopy.h"
#include "config/internal/StoreFields.h"
#include "config/internal/VisaConfigStoreImpl.h"

namespace visacfg {
namespace {

// An id is looked up in kNumberItems first; a hit is read or written as one key, and every other
// id goes through a switch to its handler. The id alone decides what the untyped data pointer is
// cast to, so the caller must pass the type that belongs to it. ReplayOf turns a change into a
// function that owns a copy of the caller's data and makes the change again through SetItem on the
// store it is given. SectionsRewrittenBy names the sections such a change replaces as a whole.
constexpr char kGpibConfig[] = "GPIB-CONFIG";
constexpr char kGpibVxiConfig[] = "GPIB-VXI-CONFIG";
constexpr char kVisaConfig[] = "VISA-CONFIG";
constexpr char kPxiConfig[] = "PXI-CONFIG";
constexpr char kTcpipRsrcs[] = "TCPIP-RSRCS";
constexpr char kServerConfig[] = "VISASERVER-CONFIG";
constexpr char kRemoteConfig[] = "REMOTE-CONFIG";
// Boards 0 to 99 get a key in the defaults and are scanned before AllBoardsEnabled is set back to
// 1.
constexpr int32_t kGpibBoards = 100;

// Plain number items: one key each.
struct NumberItem {
  int32_t id;
  const char* section;
  const char* key;
  // When false, SetItem answers VISACFG_E_UNKNOWN_ITEM, the same as for an id that does not exist.
  bool settable;
  bool minusOneWhenMissing;  // s32 item; -1 reads as "missing" and writes nothing
};

// A row here serves both GetItem and SetItem. The table is searched before their switches, so a
// case for an id listed here would not be reached.
constexpr NumberItem kNumberItems[] = {
    {VISACFG_DISABLE_IB_LISTEN, kGpibConfig, "DisableIbListen", true, false},
    {VISACFG_DISABLE_AUTO_FIND, kGpibVxiConfig, "DisableAutoFind", true, false},
    {VISACFG_START_DEBUG, kGpibVxiConfig, "StartDebug", true, false},
    {VISACFG_ALWAYS_REFRESH, kVisaConfig, "AlwaysRefresh", true, false},
    {VISACFG_ENET_CONNECT_TMO, kGpibConfig, "EnetConnectTmoSec", true, false},
    {VISACFG_MAX_GET_ATTRS_IMMEDIATE, kVisaConfig, "MaxGetAttrsImmediate", false, false},
    {VISACFG_MIN_ASYNC_COUNT, kVisaConfig, "MinAsyncCount", true, false},
    {VISACFG_UNLOAD_PASSPORTS, kVisaConfig, "UnloadPassports", true, false},
    {VISACFG_RETRY_AFTER_FAILURE, kGpibVxiConfig, "RetryAfterFailure", true, false},
    {VISACFG_SYNC_ALL_SOCKET, kTcpipRsrcs, "SynchronizeAllSocket", true, false},
    {VISACFG_SYNC_ALL_VXI11, kTcpipRsrcs, "SynchronizeAllVxi11", true, false},
    {VISACFG_NUM_SERVERS, kRemoteConfig, "NumServers", false, false},
    {VISACFG_SERVER_PORT, kServerConfig, "Port", true, false},
    {VISACFG_FORCE_SPY_PEEK_POKE, kVisaConfig, "ForceSpyPeekPoke", true, true},
    {VISACFG_RUN_ON_STARTUP, kServerConfig, "RunOnStartup", true, true},
};

const NumberItem* FindNumberItem(int32_t id) {
  for (const NumberItem& item : kNumberItems) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

// The key in VISA-CONFIG wins over the one in PXI-CONFIG. With neither present, *out keeps what
// the caller put there and the result is still VISACFG_OK.
int32_t GetShowRegistered(ProfileDocument* doc, uint32_t* out) {
  if (!ReadUnsigned(doc, kVisaConfig, "ShowRegisteredDevOnly", out)) {
    ReadUnsigned(doc, kPxiConfig, "ShowRegisteredDevOnly", out);
  }
  return VISACFG_OK;
}

int32_t SetShowRegistered(ProfileDocument* doc, uint32_t value) {
  WriteUnsigned(doc, kVisaConfig, "ShowRegisteredDevOnly", value);
  ProfileRemoveKey(doc, kPxiConfig, "ShowRegisteredDevOnly");
  // The section goes only when the removed key was its last one; a PXI-CONFIG that holds other
  // keys stays.
  if (ProfileSectionExists(doc, kPxiConfig) && ProfileKeyCount(doc, kPxiConfig) == 0) {
    ProfileRemoveSection(doc, kPxiConfig);
  }
  return VISACFG_OK;
}

// The low 16 bits carry the board number in and out, the high 16 bits the enabled state out. With
// Board3=0, 3 comes back as 3; a board without a key counts as enabled, so 4 comes back as
// 0x10004.
int32_t GetGpibBoard(ProfileDocument* doc, uint32_t* inOut) {
  uint32_t board = *inOut & 0xFFFFu;
  uint32_t enabled = 1;
  ReadUnsigned(doc, kGpibConfig, IndexedKey("Board", board), &enabled);
  *inOut = board | ((enabled & 0xFFFFu) << 16);
  return VISACFG_OK;
}

// Any non-zero high half enables the board and is stored as 1: 0x80000003 writes Board3=1.
int32_t SetGpibBoard(ProfileDocument* doc, uint32_t in) {
  uint32_t board = in & 0xFFFFu;
  bool enable = (in >> 16) != 0;
  WriteUnsigned(doc, kGpibConfig, IndexedKey("Board", board), enable ? 1 : 0);
  // One disabled board is enough to clear the summary key, so no scan is needed.
  if (!enable) {
    WriteUnsigned(doc, kGpibConfig, "AllBoardsEnabled", 0);
    return VISACFG_OK;
  }
  // The scan reads the board just written as well, so the write has to come first. A missing key
  // counts as enabled; the first 0 found ends the scan and leaves AllBoardsEnabled as it was.
  for (int32_t n = 0; n < kGpibBoards; ++n) {
    uint32_t value = 1;
    ReadUnsigned(doc, kGpibConfig, IndexedKey("Board", static_cast<uint32_t>(n)), &value);
    if (value == 0) return VISACFG_OK;
  }
  WriteUnsigned(doc, kGpibConfig, "AllBoardsEnabled", 1);
  return VISACFG_OK;
}

// A null pointer with a non-zero count is taken as an empty list, so no range is built from null.
template <typename Record>
std::vector<Record> CopyOf(const Record* records, uint32_t count) {
  return count == 0 || records == nullptr ? std::vector<Record>()
                                          : std::vector<Record>(records, records + count);
}

}  // namespace

// Keys not named here are left as they are. In an empty document the sections and keys appear in
// the order of these calls.
void FillDefaults(ProfileDocument* doc) {
  WriteUnsigned(doc, kGpibConfig, "DisableIbListen", 0);
  for (int32_t n = 0; n < kGpibBoards; ++n) {
    WriteUnsigned(doc, kGpibConfig, IndexedKey("Board", static_cast<uint32_t>(n)), 1);
  }
  WriteUnsigned(doc, kGpibConfig, "AllBoardsEnabled", 1);
  WriteUnsigned(doc, kGpibVxiConfig, "DisableAutoFind", 0);
  WriteUnsigned(doc, kGpibVxiConfig, "StartDebug", 0);
  WriteUnsigned(doc, kGpibVxiConfig, "RetryAfterFailure", 1);
  WriteUnsigned(doc, kVisaConfig, "AlwaysRefresh", 1);
  WriteUnsigned(doc, kVisaConfig, "MinAsyncCount", 1024);
  WriteUnsigned(doc, kVisaConfig, "ShowRegisteredDevOnly", 1);
}

// For an unsigned number item that is missing or malformed, *data keeps the caller's value and the
// result is VISACFG_OK, so callers put their default there first.
int32_t GetItem(VisaConfigStore& store, int32_t id, void* data) {
  ProfileDocument* doc = store.doc.get();
  if (const NumberItem* item = FindNumberItem(id)) {
    if (item->minusOneWhenMissing) {
      auto* out = static_cast<int32_t*>(data);
      *out = -1;
      // The -1 stored above survives when the key is missing.
      ReadInt(doc, item->section, item->key, out);
    } else {
      ReadUnsigned(doc, item->section, item->key, static_cast<uint32_t*>(data));
    }
    return VISACFG_OK;
  }
  switch (id) {
    case VISACFG_CLEAR_WORD:
      *static_cast<uint32_t*>(data) = 0;
      return VISACFG_OK;
    case VISACFG_GPIB_BOARD:
      return GetGpibBoard(doc, static_cast<uint32_t*>(data));
    case VISACFG_RSRC_TABLE:
      return GetRsrcTable(store, static_cast<VisaConfigRsrcTable*>(data));
    case VISACFG_GPIB_VXI_TABLE:
      return GetGpibVxiTable(store, static_cast<VisaConfigRsrcTable*>(data));
    case VISACFG_ALIASES:
      return GetAliases(store, static_cast<VisaConfigAliasList*>(data));
    case VISACFG_PASSPORTS:
      return GetPassports(store, static_cast<VisaConfigPassportList*>(data));
    case VISACFG_SHOW_REGISTERED_DEV_ONLY:
      return GetShowRegistered(doc, static_cast<uint32_t*>(data));
    case VISACFG_SERVERS:
      return GetServers(store, static_cast<VisaConfigServerList*>(data));
    case VISACFG_ACCESS_LIST:
      return GetAccessList(store, static_cast<VisaConfigAccessList*>(data));
    default:
      return VISACFG_E_UNKNOWN_ITEM;
  }
}

int32_t SetItem(VisaConfigStore& store, int32_t id, const void* data) {
  ProfileDocument* doc = store.doc.get();
  if (const NumberItem* item = FindNumberItem(id)) {
    if (!item->settable) return VISACFG_E_UNKNOWN_ITEM;
    if (item->minusOneWhenMissing) {
      int32_t value = *static_cast<const int32_t*>(data);
      // This does not remove a key that exists: after a stored 1, setting -1 leaves the 1 in the
      // document.
      if (value == -1) return VISACFG_OK;
      WriteInt(doc, item->section, item->key, value);
    } else {
      WriteUnsigned(doc, item->section, item->key, *static_cast<const uint32_t*>(data));
    }
    return VISACFG_OK;
  }
  switch (id) {
    case VISACFG_GPIB_BOARD:
      return SetGpibBoard(doc, *static_cast<const uint32_t*>(data));
    case VISACFG_RSRC_TABLE:
      return SetRsrcTable(store, *static_cast<const VisaConfigRsrcTable*>(data));
    case VISACFG_ADD_RSRC:
      return AddRsrc(store, *static_cast<const VisaConfigRsrcEntry*>(data));
    case VISACFG_ALIASES:
      return SetAliases(store, *static_cast<const VisaConfigAliasList*>(data));
    case VISACFG_PASSPORTS:
      return SetPassports(store, *static_cast<const VisaConfigPassportList*>(data));
    case VISACFG_SHOW_REGISTERED_DEV_ONLY:
      return SetShowRegistered(doc, *static_cast<const uint32_t*>(data));
    case VISACFG_SERVERS:
      return SetServers(store, *static_cast<const VisaConfigServerList*>(data));
    case VISACFG_ENABLE_SERVER:
      // For the server and directory items data is the text itself, not a pointer to a structure.
      return SetServerEnabled(store, static_cast<const char*>(data), 1);
    case VISACFG_DISABLE_SERVER:
      return SetServerEnabled(store, static_cast<const char*>(data), 0);
    case VISACFG_ACCESS_LIST:
      return SetAccessList(store, *static_cast<const VisaConfigAccessList*>(data));
    case VISACFG_PASSPORT_DIR:
      return SetPassportDir(store, static_cast<const char*>(data));
    default:
      return VISACFG_E_UNKNOWN_ITEM;
  }
}

// Passport changes go to the ini files of the passports directory and not to the store's own
// document.
bool ChangesDocument(int32_t id) { return id != VISACFG_PASSPORTS && id != VISACFG_PASSPORT_DIR; }

// Adding a single resource is not listed, although it touches these sections too; its replay
// checks for duplicates instead. The lists are static, so the returned reference stays valid.
const std::vector<std::string>& SectionsRewrittenBy(int32_t id) {
  static const std::vector<std::string> kNone;
  // ALIASES belongs here because each table entry carries its alias, and setting the table writes
  // the aliases too.
  static const std::vector<std::string> kTable = {"VXI-RSRC-ALIAS", "GPIB-RSRC-ALIAS",
                                                  "ASRL-RSRC-ALIAS", "GPIB-VXI-RSRC-ALIAS",
                                                  "TCPIP-RSRCS", "ASRL-ENET-RSRCS", "ALIASES"};
  static const std::vector<std::string> kAliases = {"ALIASES"};
  static const std::vector<std::string> kServers = {"REMOTE-CONFIG"};
  static const std::vector<std::string> kAccess = {"REMOTE-ACCESS"};
  switch (id) {
    case VISACFG_RSRC_TABLE: return kTable;
    case VISACFG_ALIASES: return kAliases;
    case VISACFG_SERVERS: return kServers;
    case VISACFG_ACCESS_LIST: return kAccess;
    default: return kNone;
  }
}

// The data is copied before this returns, so the caller may release it while the function is still
// kept. Call it for ids that ChangesDocument accepts: the default branch reads four bytes from
// data whatever the id is.
std::function<int32_t(VisaConfigStore&)> ReplayOf(int32_t id, const void* data) {
  switch (id) {
    case VISACFG_RSRC_TABLE: {
      const auto& table = *static_cast<const VisaConfigRsrcTable*>(data);
      // std::function may be copied; the shared pointer lets all copies use one table copy.
      return [id, kept = std::make_shared<const RsrcTableCopy>(table)](VisaConfigStore& store) {
        // The entries must outlive the SetItem call, since the table below only points at them.
        std::vector<VisaConfigRsrcEntry> entries = kept->Entries();
        VisaConfigRsrcTable copy{static_cast<uint32_t>(entries.size()),
                                 entries.empty() ? nullptr : entries.data()};
        return SetItem(store, id, &copy);
      };
    }
    case VISACFG_ADD_RSRC:
      return [id, entry = *static_cast<const VisaConfigRsrcEntry*>(data)](VisaConfigStore& store) {
        // A file that names the resource or the alias already (another program added it
        // meanwhile) would hold it twice: that is not made again.
        VisaConfigRsrcTable table{0, nullptr};
        const int32_t read = GetRsrcTable(store, &table);
        // A table without entries is no obstacle to adding one, so that result is let through with
        // a count of 0.
        if (read != VISACFG_OK && read != VISACFG_E_EMPTY_TABLE) return read;
        for (uint32_t i = 0; i < table.count; ++i) {
          const VisaConfigRsrcEntry& there = table.entries[i];
          // Either match refuses the change: an entry with alias scope fails if the file gives
          // scope to another resource. Empty aliases are not compared, or two entries without an
          // alias would count as duplicates.
          if (EqualNoCaseAscii(there.name, entry.name) ||
              (entry.alias[0] != '\0' && EqualNoCaseAscii(there.alias, entry.alias))) {
            return VISACFG_E_SAVE_FAILED;
          }
        }
        return SetItem(store, id, &entry);
      };
    case VISACFG_ALIASES: {
      const auto& list = *static_cast<const VisaConfigAliasList*>(data);
      // The captured vector is const inside the lambda while the list holds a non-const pointer,
      // hence the cast. SetItem takes the list as const. The server and access lists below work
      // the same way.
      return [id, records = CopyOf(list.records, list.count)](VisaConfigStore& store) {
        VisaConfigAliasList copy{static_cast<uint32_t>(records.size()),
                                 const_cast<VisaConfigAliasRecord*>(records.data())};
        return SetItem(store, id, &copy);
      };
    }
    case VISACFG_SERVERS: {
      const auto& list = *static_cast<const VisaConfigServerList*>(data);
      return [id, servers = CopyOf(list.servers, list.count)](VisaConfigStore& store) {
        VisaConfigServerList copy{static_cast<uint32_t>(servers.size()),
                                  const_cast<VisaConfigServer*>(servers.data())};
        return SetItem(store, id, &copy);
      };
    }
    case VISACFG_ACCESS_LIST: {
      const auto& list = *static_cast<const VisaConfigAccessList*>(data);
      return [id, entries = CopyOf(list.entries, list.count)](VisaConfigStore& store) {
        VisaConfigAccessList copy{static_cast<uint32_t>(entries.size()),
                                  const_cast<VisaConfigAccessEntry*>(entries.data())};
        return SetItem(store, id, &copy);
      };
    }
    case VISACFG_ENABLE_SERVER:
    case VISACFG_DISABLE_SERVER:
      return [id, name = std::string(static_cast<const char*>(data))](VisaConfigStore& store) {
        return SetItem(store, id, name.c_str());
      };
    default: {
      // Every other item that changes the document is one 32-bit number.
      uint32_t value;
      // Copying the raw bits serves signed items too: -3 is kept as its bit pattern, and SetItem
      // reads it back as int32_t.
      std::memcpy(&value, data, sizeof value);
      return [id, value](VisaConfigStore& store) { return SetItem(store, id, &value); };
    }
  }
}

// Empties list outputs so that a caller that ignores a failed read finds a count of 0 and no stale
// pointer. Number items are left out, because their incoming value serves as the default.
void ClearTableOutput(int32_t id, void* data) {
  if (id == VISACFG_RSRC_TABLE || id == VISACFG_GPIB_VXI_TABLE) {
    *static_cast<VisaConfigRsrcTable*>(data) = VisaConfigRsrcTable{0, nullptr};
  } else if (id == VISACFG_ALIASES) {
    *static_cast<VisaConfigAliasList*>(data) = VisaConfigAliasList{0, nullptr};
  } else if (id == VISACFG_SERVERS) {
    *static_cast<VisaConfigServerList*>(data) = VisaConfigServerList{0, nullptr};
  } else if (id == VISACFG_ACCESS_LIST) {
    *static_cast<VisaConfigAccessList*>(data) = VisaConfigAccessList{0, nullptr};
  } else if (id == VISACFG_PASSPORTS) {
    *static_cast<VisaConfigPassportList*>(data) = VisaConfigPassportList{0, 0, nullptr};
  }
}

}  // namespace visacfg
