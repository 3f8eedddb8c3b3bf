// Remote servers, remote access rules and the passport files.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/VisaLocations.h"
#include "config/internal/StoreFields.h"
#include "config/internal/VisaConfigStoreImpl.h"
#include "foundation/os/SystemCalls.h"
#include "foundation/visa/VisaLibrary.h"

namespace visacfg {
namespace {

constexpr char kRemoteConfig[] = "REMOTE-CONFIG";
constexpr char kRemoteAccess[] = "REMOTE-ACCESS";
constexpr char kPassports[] = "PASSPORTS";

// Finds the passports directory (with a trailing '/'). Returns VISACFG_OK, the negative
// result of visaFrameworkPath unchanged (the caller passes it back as its own), or
// VISACFG_E_UNKNOWN_ITEM when there is no directory: none set for a file of its own, or an
// empty or unterminated framework path.
int32_t PassportDirectory(const VisaConfigStore& store, std::string* directory) {
  if (!store.isDefaultPath) {
    *directory = store.passportDir;
  } else {
    char framework[kVisaBufferSize] = {0};
    const int32_t located = Locations().visaFrameworkPath(framework);
    if (located < 0) return located;
    if (std::memchr(framework, '\0', sizeof framework) != nullptr && framework[0] != '\0') {
      *directory = std::string(framework) + "/passports.d/";
    }
  }
  return directory->empty() ? VISACFG_E_UNKNOWN_ITEM : VISACFG_OK;
}

bool EndsWithIni(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".ini") == 0;
}

std::vector<std::string> PassportFiles(const std::string& directory) {
  std::vector<std::string> names;
  const zu::dsc::os::SystemCalls& sys = zu::dsc::os::Sys();
  DIR* dir = sys.opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = sys.readdir(dir)) {
    std::string name(entry->d_name);
    if (EndsWithIni(name)) names.push_back(name);
  }
  sys.closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

DocumentPtr LoadPassportFile(const std::string& path) {
  DocumentPtr doc(ProfileCreate());
  if (!doc) throw std::bad_alloc();
  int32_t r = ProfileLoad(doc.get(), path.c_str());
  if (r == PROFILE_E_NO_MEMORY) throw std::bad_alloc();
  if (r != PROFILE_OK) return nullptr;
  return doc;
}

}  // namespace

int32_t GetServers(VisaConfigStore& store, VisaConfigServerList* out) {
  ProfileDocument* doc = store.doc.get();
  std::vector<VisaConfigServer> servers;
  std::string text;
  for (uint32_t n : PresentIndexes(doc, kRemoteConfig, "NumServers", "Server")) {
    VisaConfigServer server;
    std::memset(&server, 0, sizeof server);
    if (!ReadText(doc, kRemoteConfig, IndexedKey("Server", n), &text) ||
        !CopyField(text, server.name)) {
      continue;
    }
    ReadUnsigned(doc, kRemoteConfig, IndexedKey("ServerEnabled", n), &server.enabled);
    ReadUnsigned(doc, kRemoteConfig, IndexedKey("Port", n), &server.port);
    servers.push_back(server);
  }
  uint32_t count = static_cast<uint32_t>(servers.size());
  VisaConfigServer* data = store.HandOut(std::move(servers));
  *out = VisaConfigServerList{count, data};
  return VISACFG_OK;
}

int32_t SetServers(VisaConfigStore& store, const VisaConfigServerList& list) {
  if (list.count != 0 && list.servers == nullptr) return VISACFG_E_BAD_ARGUMENT;
  std::vector<std::string_view> names(list.count);
  for (uint32_t i = 0; i < list.count; ++i) {
    if (!FieldText(list.servers[i].name, &names[i])) return VISACFG_E_BAD_ARGUMENT;
  }
  ProfileDocument* doc = store.doc.get();
  RemoveSectionEverywhere(doc, kRemoteConfig);
  WriteUnsigned(doc, kRemoteConfig, "NumServers", list.count);
  for (uint32_t i = 0; i < list.count; ++i) {
    WriteText(doc, kRemoteConfig, IndexedKey("Server", i), names[i]);
    WriteUnsigned(doc, kRemoteConfig, IndexedKey("ServerEnabled", i), list.servers[i].enabled);
    if (list.servers[i].port != 0) {
      WriteUnsigned(doc, kRemoteConfig, IndexedKey("Port", i), list.servers[i].port);
    }
  }
  return VISACFG_OK;
}

int32_t SetServerEnabled(VisaConfigStore& store, const char* name, uint32_t enabled) {
  ProfileDocument* doc = store.doc.get();
  std::string text;
  for (uint32_t n : PresentIndexes(doc, kRemoteConfig, "NumServers", "Server")) {
    if (ReadText(doc, kRemoteConfig, IndexedKey("Server", n), &text) && EqualNoCaseAscii(text, name)) {
      WriteUnsigned(doc, kRemoteConfig, IndexedKey("ServerEnabled", n), enabled);
      return VISACFG_OK;
    }
  }
  return VISACFG_NOTHING_TO_DO;
}

int32_t GetAccessList(VisaConfigStore& store, VisaConfigAccessList* out) {
  ProfileDocument* doc = store.doc.get();
  std::vector<VisaConfigAccessEntry> entries;
  std::string text;
  for (uint32_t n : PresentIndexes(doc, kRemoteAccess, "NumEntries", "Address")) {
    VisaConfigAccessEntry entry;
    std::memset(&entry, 0, sizeof entry);
    if (!ReadText(doc, kRemoteAccess, IndexedKey("Address", n), &text) ||
        !CopyField(text, entry.address)) {
      continue;
    }
    ReadUnsigned(doc, kRemoteAccess, IndexedKey("AccessLevel", n), &entry.accessLevel);
    entries.push_back(entry);
  }
  uint32_t count = static_cast<uint32_t>(entries.size());
  VisaConfigAccessEntry* data = store.HandOut(std::move(entries));
  *out = VisaConfigAccessList{count, data};
  return VISACFG_OK;
}

int32_t SetAccessList(VisaConfigStore& store, const VisaConfigAccessList& list) {
  if (list.count != 0 && list.entries == nullptr) return VISACFG_E_BAD_ARGUMENT;
  std::vector<std::string_view> addresses(list.count);
  for (uint32_t i = 0; i < list.count; ++i) {
    if (!FieldText(list.entries[i].address, &addresses[i])) return VISACFG_E_BAD_ARGUMENT;
  }
  ProfileDocument* doc = store.doc.get();
  RemoveSectionEverywhere(doc, kRemoteAccess);
  WriteUnsigned(doc, kRemoteAccess, "NumEntries", list.count);
  for (uint32_t i = 0; i < list.count; ++i) {
    WriteText(doc, kRemoteAccess, IndexedKey("Address", i), addresses[i]);
    WriteUnsigned(doc, kRemoteAccess, IndexedKey("AccessLevel", i), list.entries[i].accessLevel);
  }
  return VISACFG_OK;
}

int32_t GetPassports(VisaConfigStore& store, VisaConfigPassportList* out) {
  std::string directory;
  const int32_t located = PassportDirectory(store, &directory);
  if (located != VISACFG_OK) return located;
  std::vector<VisaConfigPassport> passports;
  uint32_t allWritable = 1;
  std::string text;
  for (const std::string& name : PassportFiles(directory)) {
    std::string path = directory + name;
    VisaConfigPassport passport;
    std::memset(&passport, 0, sizeof passport);
    if (!CopyField(path, passport.filePath)) continue;
    DocumentPtr doc = LoadPassportFile(path);
    if (!doc) continue;
    if (zu::dsc::os::Sys().access(path.c_str(), W_OK) != 0) allWritable = 0;
    for (uint32_t n : PresentIndexes(doc.get(), kPassports, "NumberOfPassports", "LibName")) {
      if (!ReadText(doc.get(), kPassports, IndexedKey("LibName", n), &text) ||
          !CopyField(text, passport.libName)) {
        continue;
      }
      ReadText(doc.get(), kPassports, IndexedKey("LibDescription", n), &text);
      if (!CopyField(text, passport.libDescription)) passport.libDescription[0] = '\0';
      passport.enabled = 1;
      ReadUnsigned(doc.get(), kPassports, IndexedKey("passportEnabled", n), &passport.enabled);
      passports.push_back(passport);
    }
  }
  if (passports.empty()) return VISACFG_E_NO_MEMORY;
  uint32_t count = static_cast<uint32_t>(passports.size());
  VisaConfigPassport* data = store.HandOut(std::move(passports));
  *out = VisaConfigPassportList{allWritable, count, data};
  return VISACFG_OK;
}

int32_t SetPassports(VisaConfigStore& store, const VisaConfigPassportList& list) {
  if (list.count != 0 && list.passports == nullptr) return VISACFG_E_BAD_ARGUMENT;
  std::string directory;
  const int32_t located = PassportDirectory(store, &directory);
  if (located != VISACFG_OK) return located;
  // Files in first-seen order, each with its passports in list order. Only files of the
  // passports directory are written: the list must not steer writes elsewhere.
  std::vector<std::string> files;
  std::vector<std::vector<uint32_t>> members;
  for (uint32_t i = 0; i < list.count; ++i) {
    const VisaConfigPassport& p = list.passports[i];
    std::string_view path, libName, libDescription;
    if (!FieldText(p.filePath, &path) || !FieldText(p.libName, &libName) ||
        !FieldText(p.libDescription, &libDescription)) {
      return VISACFG_E_BAD_ARGUMENT;
    }
    if (path.size() <= directory.size() || path.compare(0, directory.size(), directory) != 0 ||
        path.find('/', directory.size()) != std::string_view::npos ||
        !EndsWithIni(std::string(path))) {
      return VISACFG_E_BAD_ARGUMENT;
    }
    auto it = std::find(files.begin(), files.end(), path);
    if (it == files.end()) {
      files.emplace_back(path);
      members.emplace_back();
      it = files.end() - 1;
    }
    members[static_cast<size_t>(it - files.begin())].push_back(i);
  }
  for (size_t f = 0; f < files.size(); ++f) {
    DocumentPtr doc = LoadPassportFile(files[f]);
    if (!doc) return VISACFG_E_SAVE_FAILED;
    ProfileDocument* d = doc.get();
    // Updated in place, so the file keeps its layout; indexes past the new count go.
    uint32_t oldCount = 0;
    ReadUnsigned(d, kPassports, "NumberOfPassports", &oldCount);
    const uint32_t newCount = static_cast<uint32_t>(members[f].size());
    for (uint32_t n = newCount; n < oldCount && n < newCount + 4096; ++n) {
      for (const char* prefix : {"LibName", "LibDescription", "passportEnabled"}) {
        ProfileRemoveKey(d, kPassports, IndexedKey(prefix, n).c_str());
      }
    }
    WriteUnsigned(d, kPassports, "NumberOfPassports", newCount);
    uint32_t n = 0;
    for (uint32_t i : members[f]) {
      const VisaConfigPassport& p = list.passports[i];
      WriteText(d, kPassports, IndexedKey("LibName", n), p.libName);
      WriteText(d, kPassports, IndexedKey("LibDescription", n), p.libDescription);
      WriteUnsigned(d, kPassports, IndexedKey("passportEnabled", n), p.enabled);
      ++n;
    }
    PrepareForSave(d, true);
    int32_t r = SaveResult(ProfileSave(d, files[f].c_str()));
    if (r != VISACFG_OK) return r;
  }
  return VISACFG_OK;
}

int32_t SetPassportDir(VisaConfigStore& store, const char* directory) {
  if (store.isDefaultPath) return VISACFG_E_UNKNOWN_ITEM;
  size_t length = ::strnlen(directory, VISACFG_PATH_SIZE);
  if (length + 2 > VISACFG_PATH_SIZE) return VISACFG_E_BAD_ARGUMENT;
  if (length == 0) return VISACFG_E_BAD_ARGUMENT;
  std::string dir(directory, length);
  if ((dir.back() != '/' && dir.back() != '\\')) dir += '/';
  store.passportDir = std::move(dir);
  return VISACFG_OK;
}

}  // namespace visacfg
