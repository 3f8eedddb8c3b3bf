// The configuration store behind the VisaConfigStore handle, the item handlers and the
// dispatch of item ids. Internal to the config layer (and its tests). The field helpers
// the item files share are in StoreFields.h.
//
// Invariant: doc is null exactly when no document is loaded; stamp is the stamp of the
// file when doc was loaded or last saved (exists 0 when there was no file); every pointer
// handed out by VisaConfigGet points into an element of handedOut.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/VisaConfigStore.h"
#include "config/ini/ProfileDocument.h"
#include "config/ini/ProfileSaveLock.h"
#include "config/internal/StoreFields.h"
#include "rules/CaseRules.h"

namespace visacfg {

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
  // The sections that unsaved changes rewrite as a whole, and the text of each (every section
  // some change may rewrite) as the file had them: made again over a file whose copy differs,
  // such a change would drop what another program wrote there. Taken before the first change
  // after a load or save (sectionsAsReadTaken).
  std::set<std::string> rewrittenSections;
  std::map<std::string, std::string> sectionsAsRead;
  bool sectionsAsReadTaken = false;
  // The last save gave -8 because another program changed the file (VisaConfigSaveWasOutrun).
  bool outrun = false;
  // The file's save lock while VisaConfigLockFile holds it; lockDepth counts the holds.
  ProfileSaveLock fileLock;
  int32_t lockDepth = 0;
  std::vector<std::shared_ptr<void>> handedOut;
  std::string passportDir;
  // The storage of the last resource table handed out, kept past a discard for the next
  // table read. A table of 100,000 entries takes some 80 MB: given back at each discard,
  // the system would fault it in again page by page on the read that follows.
  std::shared_ptr<std::vector<VisaConfigRsrcEntry>> lastTable;
  std::vector<VisaConfigRsrcEntry> spareTable;

  // Every buffer handed out is invalid from here (a discard or a new document).
  void ForgetHandedOut() {
    handedOut.clear();
    if (lastTable && lastTable.use_count() == 1) {
      spareTable.swap(*lastTable);
      spareTable.clear();
    }
    lastTable.reset();
  }

  // Empty storage for a table of about `entries` entries: the spare when it fits without
  // holding much more than the table needs.
  std::vector<VisaConfigRsrcEntry> TableStorage(size_t entries) {
    std::vector<VisaConfigRsrcEntry> storage;
    if (spareTable.capacity() >= entries && spareTable.capacity() <= 2 * entries + 64) {
      storage.swap(spareTable);
    } else {
      std::vector<VisaConfigRsrcEntry>().swap(spareTable);
    }
    storage.reserve(entries);
    return storage;
  }

  VisaConfigRsrcEntry* HandOutTable(std::vector<VisaConfigRsrcEntry>&& entries) {
    if (entries.empty()) return nullptr;
    auto owned = std::make_shared<std::vector<VisaConfigRsrcEntry>>(std::move(entries));
    handedOut.push_back(owned);
    lastTable = owned;
    return owned->data();
  }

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

// The dispatch of item ids (VisaConfigItems.cpp). Get and Set return a store result or throw
// StoreError / std::bad_alloc; REQUIRES: store.doc is not null.
int32_t GetItem(VisaConfigStore& store, int32_t id, void* data);
int32_t SetItem(VisaConfigStore& store, int32_t id, const void* data);
// False for the items whose Set changes files other than the document, or store state only.
bool ChangesDocument(int32_t id);
// The Set of `id` with `data` once more, from copies of everything `data` points to; -8
// when it would make what another program wrote meanwhile twice (an added resource or alias
// the file holds already). REQUIRES: ChangesDocument(id), and the Set with this data
// succeeded (so it is valid).
std::function<int32_t(VisaConfigStore&)> ReplayOf(int32_t id, const void* data);
// Empties the table or list that a Get of `id` fills; other items are left alone.
void ClearTableOutput(int32_t id, void* data);
// The sections a Set of `id` removes and writes anew as a whole; empty for items that change
// single keys or append entries.
const std::vector<std::string>& SectionsRewrittenBy(int32_t id);
// The defaults of a new file; throws StoreError / std::bad_alloc.
void FillDefaults(ProfileDocument* doc);

}  // namespace visacfg
