// Store lifecycle (open, reload, save, discard), the plain number items and the dispatch
// of item ids. Tables and lists live in VisaConfigRsrcTable.cpp and VisaConfigRemote.cpp.
#include "config/VisaConfigStore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "config/VisaLocations.h"
#include "config/ini/internal/ProfileModel.h"
#include "config/internal/VisaConfigStoreImpl.h"
#include "foundation/visa/VisaLibrary.h"

namespace visacfg {

bool ReadText(ProfileDocument* doc, const char* section, const std::string& key,
              std::string* out) {
  const char* value = nullptr;
  int32_t r = ProfileGetTextUnescaped(doc, section, key.c_str(), &value);
  if (r == PROFILE_E_NO_MEMORY) throw std::bad_alloc();
  if (r != PROFILE_DONE) {
    // Present but blank reads as empty, like a missing key.
    out->clear();
    return false;
  }
  out->assign(value);
  return true;
}

bool ReadUnsigned(ProfileDocument* doc, const char* section, const std::string& key,
                  uint32_t* out) {
  uint32_t value = 0;
  if (ProfileGetUnsigned(doc, section, key.c_str(), &value) != PROFILE_DONE) return false;
  *out = value;
  return true;
}

bool ReadInt(ProfileDocument* doc, const char* section, const std::string& key,
             int32_t* out) {
  int32_t value = 0;
  if (ProfileGetInt(doc, section, key.c_str(), &value) != PROFILE_DONE) return false;
  *out = value;
  return true;
}

namespace {
void Check(int32_t profileResult) {
  if (profileResult == PROFILE_E_NO_MEMORY) throw std::bad_alloc();
  if (profileResult < 0) throw StoreError{VISACFG_E_BAD_ARGUMENT};
}
}  // namespace

void WriteText(ProfileDocument* doc, const char* section, const std::string& key,
               std::string_view value) {
  std::string text(value);
  Check(ProfileSetText(doc, section, key.c_str(), text.c_str(), 1, 1));
}

void WriteUnsigned(ProfileDocument* doc, const char* section, const std::string& key,
                   uint32_t value) {
  Check(ProfileSetUnsigned(doc, section, key.c_str(), value));
}

void WriteInt(ProfileDocument* doc, const char* section, const std::string& key,
              int32_t value) {
  Check(ProfileSetInt(doc, section, key.c_str(), value));
}

void RemoveSectionEverywhere(ProfileDocument* doc, const char* section) {
  // A file may repeat a header; every copy goes.
  while (ProfileRemoveSection(doc, section) == PROFILE_DONE) {
  }
}

std::string IndexedKey(const char* base, uint32_t index) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(index));
  return std::string(base) + digits;
}

std::vector<uint32_t> PresentIndexes(ProfileDocument* doc, const char* section,
                                     const char* countKey, const char* prefix) {
  std::vector<uint32_t> indexes;
  uint32_t count = 0;
  ReadUnsigned(doc, section, countKey, &count);
  size_t s = doc->FindSection(section);
  if (count == 0 || s == profile::kNotFound) return indexes;
  const profile::ProfileSection& sec = doc->sections[s];
  if (count <= sec.keys.size()) {
    // Cheap case: probe each index once.
    for (uint32_t n = 0; n < count; ++n) {
      if (doc->FindKey(sec, IndexedKey(prefix, n)) != profile::kNotFound) indexes.push_back(n);
    }
    return indexes;
  }
  // The count exceeds the keys there are: collect the indexes that exist instead.
  const size_t prefixLength = std::strlen(prefix);
  std::vector<bool> seen;
  for (const profile::ProfileKey& key : sec.keys) {
    std::string_view name(key.name);
    if (name.size() <= prefixLength || name.compare(0, prefixLength, prefix) != 0) continue;
    std::string_view digits = name.substr(prefixLength);
    if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) continue;
    uint64_t n = 0;
    bool numeric = true;
    for (char c : digits) {
      if (c < '0' || c > '9') {
        numeric = false;
        break;
      }
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!numeric || n >= count) continue;
    indexes.push_back(static_cast<uint32_t>(n));
  }
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  return indexes;
}

int32_t SaveResult(int32_t profileResult) {
  if (profileResult == PROFILE_OK) return VISACFG_OK;
  if (profileResult == PROFILE_E_ACCESS) return VISACFG_E_NOT_WRITABLE;
  return VISACFG_E_SAVE_FAILED;
}

void PrepareForSave(ProfileDocument* doc, bool safe) {
  // Sync in both modes: an embedded target may lose power right after the save.
  uint32_t options = PROFILE_OPT_SYNC | (safe ? PROFILE_OPT_DQUOTES_SAFE_SAVE : 0u);
  ProfileSetWriteOptions(doc, 384, 0, options);
}

}  // namespace visacfg

using visacfg::ReadInt;
using visacfg::ReadUnsigned;
using visacfg::StoreError;
using visacfg::WriteInt;
using visacfg::WriteUnsigned;

namespace {

constexpr char kGpibConfig[] = "GPIB-CONFIG";
constexpr char kGpibVxiConfig[] = "GPIB-VXI-CONFIG";
constexpr char kVisaConfig[] = "VISA-CONFIG";
constexpr char kPxiConfig[] = "PXI-CONFIG";
constexpr char kTcpipRsrcs[] = "TCPIP-RSRCS";
constexpr char kServerConfig[] = "VISASERVER-CONFIG";
constexpr char kRemoteConfig[] = "REMOTE-CONFIG";
constexpr int32_t kGpibBoards = 100;

// Plain number items: one key each.
struct NumberItem {
  int32_t id;
  const char* section;
  const char* key;
  bool settable;
  bool minusOneWhenMissing;  // s32 item; -1 reads as "missing" and writes nothing
};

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

// Runs `body`, turning the store's internal failures into results.
template <typename Body>
int32_t Guarded(int32_t onNoMemory, Body&& body) noexcept {
  try {
    return body();
  } catch (const StoreError& e) {
    return e.code;
  } catch (const std::bad_alloc&) {
    return onNoMemory;
  } catch (...) {
    return onNoMemory;
  }
}

void FillDefaults(ProfileDocument* doc) {
  WriteUnsigned(doc, kGpibConfig, "DisableIbListen", 0);
  for (int32_t n = 0; n < kGpibBoards; ++n) {
    WriteUnsigned(doc, kGpibConfig, visacfg::IndexedKey("Board", static_cast<uint32_t>(n)), 1);
  }
  WriteUnsigned(doc, kGpibConfig, "AllBoardsEnabled", 1);
  WriteUnsigned(doc, kGpibVxiConfig, "DisableAutoFind", 0);
  WriteUnsigned(doc, kGpibVxiConfig, "StartDebug", 0);
  WriteUnsigned(doc, kGpibVxiConfig, "RetryAfterFailure", 1);
  WriteUnsigned(doc, kVisaConfig, "AlwaysRefresh", 1);
  WriteUnsigned(doc, kVisaConfig, "MinAsyncCount", 1024);
  WriteUnsigned(doc, kVisaConfig, "ShowRegisteredDevOnly", 1);
}

visacfg::DocumentPtr NewDocument() {
  visacfg::DocumentPtr doc(ProfileCreate());
  if (!doc) throw std::bad_alloc();
  ProfileSetCaseSensitive(doc.get(), 1);
  return doc;
}

// Replaces the document with the file's content (an empty document when it cannot be
// read, with defaults when asked). Builds everything before touching the store.
void Load(VisaConfigStore& store, bool defaultsIfUnreadable) {
  visacfg::DocumentPtr doc = NewDocument();
  ProfileFileStamp stamp;
  bool dirty = false;
  int32_t r = ProfileLoad(doc.get(), store.path.c_str());
  if (r == PROFILE_E_NO_MEMORY) throw std::bad_alloc();
  // A missing file and one in a foreign encoding are what they are; an open or read error may
  // pass.
  const bool readFailed = r == PROFILE_E_OPEN_READ || r == PROFILE_E_READ;
  if (r == PROFILE_OK) {
    ProfileGetFileStamp(doc.get(), &stamp);
  } else {
    // Whatever was read before the failure is not trusted.
    doc = NewDocument();
    ProfileStatFile(store.path.c_str(), &stamp);
    if (defaultsIfUnreadable) {
      FillDefaults(doc.get());
      dirty = true;
    }
  }
  std::vector<std::function<int32_t(VisaConfigStore&)>> changes;
  if (dirty) {
    changes.emplace_back([](VisaConfigStore& s) {
      FillDefaults(s.doc.get());
      return VISACFG_OK;
    });
  }
  store.handedOut.clear();
  store.doc = std::move(doc);
  store.stamp = stamp;
  store.readFailed = readFailed;
  store.unsavedChanges.swap(changes);
  store.unsavedChangesComplete = true;
  ProfileFileStamp present;
  store.fileNotShown = r != PROFILE_OK && ProfileStatFile(store.path.c_str(), &present);
  store.dirty = dirty;
}

bool Stale(const VisaConfigStore& store) {
  if (store.readFailed) return true;
  ProfileFileStamp now;
  if (!ProfileStatFile(store.path.c_str(), &now)) return true;  // a missing file counts as changed
  return now != store.stamp;
}

int32_t GetShowRegistered(ProfileDocument* doc, uint32_t* out) {
  if (!ReadUnsigned(doc, kVisaConfig, "ShowRegisteredDevOnly", out)) {
    ReadUnsigned(doc, kPxiConfig, "ShowRegisteredDevOnly", out);
  }
  return VISACFG_OK;
}

int32_t SetShowRegistered(ProfileDocument* doc, uint32_t value) {
  WriteUnsigned(doc, kVisaConfig, "ShowRegisteredDevOnly", value);
  ProfileRemoveKey(doc, kPxiConfig, "ShowRegisteredDevOnly");
  if (ProfileSectionExists(doc, kPxiConfig) && ProfileKeyCount(doc, kPxiConfig) == 0) {
    ProfileRemoveSection(doc, kPxiConfig);
  }
  return VISACFG_OK;
}

int32_t GetGpibBoard(ProfileDocument* doc, uint32_t* inOut) {
  uint32_t board = *inOut & 0xFFFFu;
  uint32_t enabled = 1;
  ReadUnsigned(doc, kGpibConfig, visacfg::IndexedKey("Board", board), &enabled);
  *inOut = board | ((enabled & 0xFFFFu) << 16);
  return VISACFG_OK;
}

int32_t SetGpibBoard(ProfileDocument* doc, uint32_t in) {
  uint32_t board = in & 0xFFFFu;
  bool enable = (in >> 16) != 0;
  WriteUnsigned(doc, kGpibConfig, visacfg::IndexedKey("Board", board), enable ? 1 : 0);
  if (!enable) {
    WriteUnsigned(doc, kGpibConfig, "AllBoardsEnabled", 0);
    return VISACFG_OK;
  }
  for (int32_t n = 0; n < kGpibBoards; ++n) {
    uint32_t value = 1;
    ReadUnsigned(doc, kGpibConfig, visacfg::IndexedKey("Board", static_cast<uint32_t>(n)), &value);
    if (value == 0) return VISACFG_OK;
  }
  WriteUnsigned(doc, kGpibConfig, "AllBoardsEnabled", 1);
  return VISACFG_OK;
}

int32_t GetItem(VisaConfigStore& store, int32_t id, void* data) {
  ProfileDocument* doc = store.doc.get();
  if (const NumberItem* item = FindNumberItem(id)) {
    if (item->minusOneWhenMissing) {
      auto* out = static_cast<int32_t*>(data);
      *out = -1;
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
      return visacfg::GetRsrcTable(store, static_cast<VisaConfigRsrcTable*>(data));
    case VISACFG_GPIB_VXI_TABLE:
      return visacfg::GetGpibVxiTable(store, static_cast<VisaConfigRsrcTable*>(data));
    case VISACFG_ALIASES:
      return visacfg::GetAliases(store, static_cast<VisaConfigAliasList*>(data));
    case VISACFG_PASSPORTS:
      return visacfg::GetPassports(store, static_cast<VisaConfigPassportList*>(data));
    case VISACFG_SHOW_REGISTERED_DEV_ONLY:
      return GetShowRegistered(doc, static_cast<uint32_t*>(data));
    case VISACFG_SERVERS:
      return visacfg::GetServers(store, static_cast<VisaConfigServerList*>(data));
    case VISACFG_ACCESS_LIST:
      return visacfg::GetAccessList(store, static_cast<VisaConfigAccessList*>(data));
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
      return visacfg::SetRsrcTable(store, *static_cast<const VisaConfigRsrcTable*>(data));
    case VISACFG_ADD_RSRC:
      return visacfg::AddRsrc(store, *static_cast<const VisaConfigRsrcEntry*>(data));
    case VISACFG_ALIASES:
      return visacfg::SetAliases(store, *static_cast<const VisaConfigAliasList*>(data));
    case VISACFG_PASSPORTS:
      return visacfg::SetPassports(store, *static_cast<const VisaConfigPassportList*>(data));
    case VISACFG_SHOW_REGISTERED_DEV_ONLY:
      return SetShowRegistered(doc, *static_cast<const uint32_t*>(data));
    case VISACFG_SERVERS:
      return visacfg::SetServers(store, *static_cast<const VisaConfigServerList*>(data));
    case VISACFG_ENABLE_SERVER:
      return visacfg::SetServerEnabled(store, static_cast<const char*>(data), 1);
    case VISACFG_DISABLE_SERVER:
      return visacfg::SetServerEnabled(store, static_cast<const char*>(data), 0);
    case VISACFG_ACCESS_LIST:
      return visacfg::SetAccessList(store, *static_cast<const VisaConfigAccessList*>(data));
    case VISACFG_PASSPORT_DIR:
      return visacfg::SetPassportDir(store, static_cast<const char*>(data));
    default:
      return VISACFG_E_UNKNOWN_ITEM;
  }
}

// Items whose Set changes files other than the document, or store state only.
bool ChangesDocument(int32_t id) { return id != VISACFG_PASSPORTS && id != VISACFG_PASSPORT_DIR; }

template <typename Record>
std::vector<Record> CopyOf(const Record* records, uint32_t count) {
  return count == 0 || records == nullptr ? std::vector<Record>()
                                          : std::vector<Record>(records, records + count);
}

// The Set of `id` with `data` once more, from copies of everything `data` points to.
// REQUIRES: ChangesDocument(id), and the Set with this data succeeded (so it is valid).
std::function<int32_t(VisaConfigStore&)> ReplayOf(int32_t id, const void* data) {
  switch (id) {
    case VISACFG_RSRC_TABLE: {
      const auto& table = *static_cast<const VisaConfigRsrcTable*>(data);
      return [id, entries = CopyOf(table.entries, table.count)](VisaConfigStore& store) {
        VisaConfigRsrcTable copy{static_cast<uint32_t>(entries.size()),
                                 const_cast<VisaConfigRsrcEntry*>(entries.data())};
        return SetItem(store, id, &copy);
      };
    }
    case VISACFG_ADD_RSRC:
      return [id, entry = *static_cast<const VisaConfigRsrcEntry*>(data)](VisaConfigStore& store) {
        return SetItem(store, id, &entry);
      };
    case VISACFG_ALIASES: {
      const auto& list = *static_cast<const VisaConfigAliasList*>(data);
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
      std::memcpy(&value, data, sizeof value);
      return [id, value](VisaConfigStore& store) { return SetItem(store, id, &value); };
    }
  }
}

// Under the save lock: when the file is no longer the one the document was read from
// (a program that does not take the lock replaced it), reads it again and makes the unsaved
// changes once more, so that the save keeps what that program wrote beside them. Buffers
// handed out stay valid until the next discard, as promised. Returns VISACFG_OK or a save
// result.
int32_t CatchUpWithTheFile(VisaConfigStore& store) {
  ProfileFileStamp now;
  // Gone meanwhile: the document is all there is; saving it loses nothing.
  if (!ProfileStatFile(store.path.c_str(), &now) || now == store.stamp) return VISACFG_OK;
  if (!store.unsavedChangesComplete) return VISACFG_E_SAVE_FAILED;
  std::vector<std::function<int32_t(VisaConfigStore&)>> changes;
  changes.swap(store.unsavedChanges);
  std::vector<std::shared_ptr<void>> kept;
  kept.swap(store.handedOut);
  const auto restore = [&] {
    for (auto& buffer : kept) store.handedOut.push_back(std::move(buffer));
  };
  try {
    Load(store, false);
  } catch (...) {
    store.handedOut.swap(kept);
    store.unsavedChanges.swap(changes);
    throw;
  }
  restore();
  if (store.fileNotShown) {
    // The new file cannot be read: it must not be replaced by what this document knows.
    store.unsavedChangesComplete = false;
    store.unsavedChanges.swap(changes);
    store.dirty = true;
    return VISACFG_E_SAVE_FAILED;
  }
  for (const auto& change : changes) {
    if (change(store) != VISACFG_OK) {
      store.unsavedChangesComplete = false;
      store.dirty = true;
      return VISACFG_E_SAVE_FAILED;
    }
  }
  store.unsavedChanges.swap(changes);
  store.dirty = true;
  return VISACFG_OK;
}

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

}  // namespace

int32_t VisaConfigOpen(const char* path, VisaConfigStore** store,
                       int32_t writeDefaultsIfUnreadable) {
  if (store == nullptr) return VISACFG_E_CANNOT_OPEN;
  *store = nullptr;
  return Guarded(VISACFG_E_CANNOT_OPEN, [&] {
    auto created = std::make_unique<VisaConfigStore>();
    char defaultPath[kVisaBufferSize] = {0};
    bool haveDefault = visacfg::Locations().visaConfigIniPath(defaultPath) >= 0 &&
                       std::memchr(defaultPath, '\0', sizeof defaultPath) != nullptr &&
                       defaultPath[0] != '\0';
    if (path == nullptr || path[0] == '\0') {
      if (!haveDefault) return VISACFG_E_CANNOT_OPEN;
      created->path = defaultPath;
      created->isDefaultPath = true;
    } else {
      created->path = path;
      created->isDefaultPath = haveDefault && created->path == defaultPath;
    }
    Load(*created, writeDefaultsIfUnreadable == 1);
    *store = created.release();
    return VISACFG_OK;
  });
}

int32_t VisaConfigRefresh(VisaConfigStore* store) {
  if (store == nullptr) return VISACFG_E_NO_STORE;
  return Guarded(VISACFG_E_CANNOT_OPEN, [&] {
    if (store->doc && !Stale(*store)) return VISACFG_NOTHING_TO_DO;
    Load(*store, true);
    return VISACFG_OK;
  });
}

int32_t VisaConfigIsStale(const VisaConfigStore* store) {
  if (store == nullptr) return 0;
  // Without a document there is nothing that could be current: the next refresh loads one.
  if (!store->doc) return 1;
  return Stale(*store) ? 1 : 0;
}

int32_t VisaConfigSave(VisaConfigStore* store, int32_t safe) {
  if (store == nullptr) return VISACFG_E_NO_STORE;
  if (!store->doc || !store->dirty) return VISACFG_NOTHING_TO_DO;
  if (store->fileNotShown) return VISACFG_E_SAVE_FAILED;
  ProfileSaveLock lock;
  const int32_t locked = lock.Acquire(store->path.c_str());
  if (locked != PROFILE_OK) return visacfg::SaveResult(locked);
  const int32_t caughtUp = Guarded(VISACFG_E_SAVE_FAILED, [&] { return CatchUpWithTheFile(*store); });
  if (caughtUp != VISACFG_OK) return caughtUp;
  ProfileDocument* doc = store->doc.get();
  visacfg::PrepareForSave(doc, safe == 1);
  int32_t r = visacfg::SaveResult(ProfileSave(doc, store->path.c_str()));
  if (r == VISACFG_OK) {
    store->dirty = false;
    store->unsavedChanges.clear();
    store->unsavedChangesComplete = true;
    ProfileGetFileStamp(doc, &store->stamp);
  }
  return r;
}

int32_t VisaConfigLockFile(VisaConfigStore* store) {
  if (store == nullptr) return VISACFG_E_NO_STORE;
  if (store->lockDepth > 0) {
    ++store->lockDepth;
    return VISACFG_OK;
  }
  const int32_t r = store->fileLock.Acquire(store->path.c_str());
  if (r != PROFILE_OK) return visacfg::SaveResult(r);
  store->lockDepth = 1;
  return VISACFG_OK;
}

int32_t VisaConfigUnlockFile(VisaConfigStore* store) {
  if (store == nullptr) return VISACFG_E_NO_STORE;
  if (store->lockDepth == 0) return VISACFG_NOTHING_TO_DO;
  if (--store->lockDepth == 0) store->fileLock.Release();
  return VISACFG_OK;
}

int32_t VisaConfigDiscard(VisaConfigStore* store) {
  if (store == nullptr) return VISACFG_E_NO_STORE;
  bool had = static_cast<bool>(store->doc);
  store->handedOut.clear();
  store->doc.reset();
  store->dirty = false;
  store->unsavedChanges.clear();
  store->unsavedChangesComplete = true;
  return had ? VISACFG_OK : VISACFG_NOTHING_TO_DO;
}

int32_t VisaConfigClose(VisaConfigStore* store, int32_t save, int32_t safe) {
  if (store == nullptr) return VISACFG_E_NO_STORE;
  int32_t r = VISACFG_OK;
  if (save && store->dirty) {
    r = VisaConfigSave(store, safe);
    if (r == VISACFG_NOTHING_TO_DO) r = VISACFG_OK;
  }
  delete store;
  return r;
}

int32_t VisaConfigWriteDefaults(VisaConfigStore* store) {
  if (store == nullptr) return VISACFG_E_NO_STORE;
  return Guarded(VISACFG_E_NO_MEMORY, [&] {
    if (!store->doc) store->doc = NewDocument();
    FillDefaults(store->doc.get());
    store->dirty = true;
    try {
      store->unsavedChanges.emplace_back([](VisaConfigStore& s) {
        FillDefaults(s.doc.get());
        return VISACFG_OK;
      });
    } catch (const std::bad_alloc&) {
      store->unsavedChangesComplete = false;
    }
    return VISACFG_OK;
  });
}

int32_t VisaConfigGet(VisaConfigStore* store, int32_t id, void* data) {
  if (data != nullptr) ClearTableOutput(id, data);
  if (store == nullptr) return VISACFG_E_NO_STORE;
  if (data == nullptr) return VISACFG_E_BAD_ARGUMENT;
  if (!store->doc) return VISACFG_E_NO_STORE;
  int32_t r = Guarded(VISACFG_E_NO_MEMORY, [&] { return GetItem(*store, id, data); });
  if (r < 0 && r != VISACFG_E_EMPTY_TABLE) ClearTableOutput(id, data);
  return r;
}

int32_t VisaConfigSet(VisaConfigStore* store, int32_t id, const void* data) {
  if (store == nullptr) return VISACFG_E_NO_STORE;
  if (data == nullptr) return VISACFG_E_BAD_ARGUMENT;
  if (!store->doc) return VISACFG_E_NO_STORE;
  int32_t r = Guarded(VISACFG_E_NO_MEMORY, [&] { return SetItem(*store, id, data); });
  if (!ChangesDocument(id)) return r;
  // An engine failure part-way may have changed the document: it counts as changed, and
  // what it did cannot be made again.
  if (r == VISACFG_E_NO_MEMORY) {
    store->dirty = true;
    store->unsavedChangesComplete = false;
  } else if (r == VISACFG_OK) {
    store->dirty = true;
    try {
      store->unsavedChanges.push_back(ReplayOf(id, data));
    } catch (const std::bad_alloc&) {
      store->unsavedChangesComplete = false;
    }
  }
  return r;
}
