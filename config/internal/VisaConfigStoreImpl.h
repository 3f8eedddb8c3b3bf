// The configuration store behind the VisaConfigStore handle, and the helpers its item
// files share. Internal to the config layer (and its tests).
//
// Invariant: doc is null exactly when no document is loaded; stamp is the stamp of the
// file when doc was loaded or last saved (exists 0 when there was no file); every pointer
// handed out by VisaConfigGet points into an element of handedOut.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/VisaConfigStore.h"
#include "config/ini/ProfileDocument.h"
#include "config/ini/ProfileSaveLock.h"
#include "foundation/text/CaseRules.h"

namespace visacfg {

struct DocumentDeleter {
  void operator()(ProfileDocument* doc) const { ProfileDestroy(doc); }
};
using DocumentPtr = std::unique_ptr<ProfileDocument, DocumentDeleter>;

// Thrown inside the store when an engine call fails; turned into a result at the edge.
struct StoreError {
  int32_t code;
};

// Reading helpers. A missing key leaves the output as it was.
bool ReadText(ProfileDocument* doc, const char* section, const std::string& key,
              std::string* out);
bool ReadUnsigned(ProfileDocument* doc, const char* section, const std::string& key,
                  uint32_t* out);
bool ReadInt(ProfileDocument* doc, const char* section, const std::string& key,
             int32_t* out);

// Writing helpers; throw StoreError on an engine failure. Texts are quoted and escaped.
void WriteText(ProfileDocument* doc, const char* section, const std::string& key,
               std::string_view value);
void WriteUnsigned(ProfileDocument* doc, const char* section, const std::string& key,
                   uint32_t value);
void WriteInt(ProfileDocument* doc, const char* section, const std::string& key,
              int32_t value);
void RemoveSectionEverywhere(ProfileDocument* doc, const char* section);

// "Name" + 3 -> "Name3".
std::string IndexedKey(const char* base, uint32_t index);

// The indexes N (ascending, each once) below the value of `countKey` for which
// `prefix`N exists in `section`. Costs time in the section's size, not in the count
// the file claims, so a bogus count of four billion cannot stall the reader.
std::vector<uint32_t> PresentIndexes(ProfileDocument* doc, const char* section,
                                     const char* countKey, const char* prefix);

// Copies text into a fixed field; false (field emptied) when it does not fit.
template <size_t N>
bool CopyField(std::string_view text, char (&field)[N]) {
  if (text.size() >= N) {
    field[0] = '\0';
    return false;
  }
  text.copy(field, text.size());
  field[text.size()] = '\0';
  return true;
}

// The text of a fixed field handed in by a caller; false when it is not terminated.
template <size_t N>
bool FieldText(const char (&field)[N], std::string_view* text) {
  size_t length = 0;
  while (length < N && field[length] != '\0') ++length;
  if (length == N) return false;
  *text = std::string_view(field, length);
  return true;
}

using zu::text::EqualNoCaseAscii;

}  // namespace visacfg

struct VisaConfigStore {
  visacfg::DocumentPtr doc;
  std::string path;
  bool isDefaultPath = false;
  ProfileFileStamp stamp;
  // The file was there but could not be read: the document does not show it, so the store
  // stays stale and every refresh tries again.
  bool readFailed = false;
  // A file exists that the document does not show (read error, foreign encoding): saving
  // would replace the user's configuration with defaults, so saves are refused.
  bool fileNotShown = false;
  bool dirty = false;
  // The changes made since the document was read, in order, so that a save that finds the
  // file replaced by a program that does not take the save lock can read the new file and
  // make them again. Incomplete after a change that failed part-way: such a document is
  // never saved over a file it was not read from.
  std::vector<std::function<int32_t(VisaConfigStore&)>> unsavedChanges;
  bool unsavedChangesComplete = true;
  // The file's save lock while VisaConfigLockFile holds it; lockDepth counts the holds.
  ProfileSaveLock fileLock;
  int32_t lockDepth = 0;
  std::vector<std::shared_ptr<void>> handedOut;
  std::string passportDir;

  // Keeps `buffer` alive until the next discard and returns its data.
  template <typename T>
  T* HandOut(std::vector<T>&& buffer) {
    if (buffer.empty()) return nullptr;
    auto owned = std::make_shared<std::vector<T>>(std::move(buffer));
    handedOut.push_back(owned);
    return owned->data();
  }
};

namespace visacfg {

// Item handlers, one file each group. Each returns a store result or throws StoreError
// / std::bad_alloc; `doc` is never null.
int32_t GetRsrcTable(VisaConfigStore& store, VisaConfigRsrcTable* out);
int32_t GetGpibVxiTable(VisaConfigStore& store, VisaConfigRsrcTable* out);
int32_t SetRsrcTable(VisaConfigStore& store, const VisaConfigRsrcTable& table);
int32_t AddRsrc(VisaConfigStore& store, const VisaConfigRsrcEntry& entry);
int32_t GetAliases(VisaConfigStore& store, VisaConfigAliasList* out);
int32_t SetAliases(VisaConfigStore& store, const VisaConfigAliasList& list);

int32_t GetServers(VisaConfigStore& store, VisaConfigServerList* out);
int32_t SetServers(VisaConfigStore& store, const VisaConfigServerList& list);
int32_t SetServerEnabled(VisaConfigStore& store, const char* name, uint32_t enabled);
int32_t GetAccessList(VisaConfigStore& store, VisaConfigAccessList* out);
int32_t SetAccessList(VisaConfigStore& store, const VisaConfigAccessList& list);
int32_t GetPassports(VisaConfigStore& store, VisaConfigPassportList* out);
int32_t SetPassports(VisaConfigStore& store, const VisaConfigPassportList& list);
int32_t SetPassportDir(VisaConfigStore& store, const char* directory);

// Engine save result -> store result.
int32_t SaveResult(int32_t profileResult);
// Write settings of every save the store makes.
void PrepareForSave(ProfileDocument* doc, bool safe);

}  // namespace visacfg
