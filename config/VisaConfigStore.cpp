// Store lifecycle: open, refresh, save under the file's save lock (catching up with a file
// replaced meanwhile), discard and close, and the entry points of Get and Set, which keep the
// record of unsaved changes. What each item id means lives in VisaConfigItems.cpp.
#include "config/VisaConfigStore.h"

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "config/VisaLocations.h"
#include "config/internal/StoreFields.h"
#include "config/internal/VisaConfigStoreImpl.h"
#include "foundation/visa/VisaLibrary.h"

using visacfg::ChangesDocument;
using visacfg::ClearTableOutput;
using visacfg::FillDefaults;
using visacfg::GetItem;
using visacfg::ReplayOf;
using visacfg::SetItem;
using visacfg::StoreError;

namespace {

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
  store.ForgetHandedOut();
  store.doc = std::move(doc);
  store.stamp = stamp;
  store.readFailed = readFailed;
  store.unsavedChanges.swap(changes);
  store.unsavedChangesComplete = true;
  store.rewrittenSections.clear();
  store.sectionsAsRead.clear();
  store.sectionsAsReadTaken = false;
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

// Every section some change rewrites as a whole, as text: its keys, values and quotes in
// order; "" when the document has no such section.
std::string SectionText(const ProfileDocument* doc, const std::string& name) {
  const int32_t count = ProfileSectionCount(doc);
  for (int32_t s = 1; s <= count; ++s) {
    const char* sectionName = nullptr;
    if (ProfileSectionNameAt(doc, s, &sectionName) != 1 || name != sectionName) continue;
    std::string text = "[";
    const char* key = nullptr;
    const char* value = nullptr;
    for (int32_t k = 1; ProfileKeyAt(doc, s, k, &key, &value) == 1; ++k) {
      text.append(key).append(1, '\0').append(value).append(1, '\0');
    }
    return text;
  }
  return std::string();
}

// Before the first change after a load or save: the document is still the file as read.
void RememberSectionsAsRead(VisaConfigStore& store) {
  if (store.sectionsAsReadTaken) return;
  std::map<std::string, std::string> sections;
  for (int32_t id : {VISACFG_RSRC_TABLE, VISACFG_SERVERS, VISACFG_ACCESS_LIST}) {
    for (const std::string& name : visacfg::SectionsRewrittenBy(id)) {
      sections[name] = SectionText(store.doc.get(), name);
    }
  }
  store.sectionsAsRead.swap(sections);
  store.sectionsAsReadTaken = true;
}

void ForgetChanges(VisaConfigStore& store) {
  store.unsavedChanges.clear();
  store.unsavedChangesComplete = true;
  store.rewrittenSections.clear();
  store.sectionsAsRead.clear();
  store.sectionsAsReadTaken = false;
}

// Under the save lock: when the file is no longer the one the document was read from (a
// program that does not take the lock replaced or edited it), reads it again and makes the
// unsaved changes once more, so that the save keeps what that program wrote beside them
// (VisaConfigSave says what is kept). All of it is done on a store aside: when the changes
// cannot be made again soundly, the store stays as it was and the result is -8. *basis
// receives the stamp of the file the document now stands for (exists 0: no file), for the
// save to check just before it replaces the file. Buffers handed out stay valid until the
// next discard. Returns VISACFG_OK or -8.
int32_t CatchUpWithTheFile(VisaConfigStore& store, ProfileFileStamp* basis) {
  ProfileFileStamp now;
  // Gone meanwhile: the document is all there is; saving it loses nothing, unless a file
  // comes back before the rename (the save then looks again).
  if (!ProfileStatFile(store.path.c_str(), &now)) {
    *basis = ProfileFileStamp{};
    return VISACFG_OK;
  }
  if (now == store.stamp) {
    *basis = store.stamp;
    return VISACFG_OK;
  }
  if (!store.unsavedChangesComplete) return VISACFG_E_SAVE_FAILED;
  VisaConfigStore aside;
  aside.path = store.path;
  aside.isDefaultPath = store.isDefaultPath;
  aside.passportDir = store.passportDir;
  Load(aside, false);
  // A new file that cannot be read must not be replaced by what this document knows.
  if (aside.fileNotShown) return VISACFG_E_SAVE_FAILED;
  // A change that rewrites whole sections would drop another program's entries there: it is
  // made again only over the sections as they were.
  for (const std::string& name : store.rewrittenSections) {
    const auto asRead = store.sectionsAsRead.find(name);
    if (asRead == store.sectionsAsRead.end() || asRead->second != SectionText(aside.doc.get(), name)) {
      store.outrun = true;
      return VISACFG_E_SAVE_FAILED;
    }
  }
  for (const auto& change : store.unsavedChanges) {
    const int32_t replayed = change(aside);
    if (replayed == VISACFG_OK) continue;
    // -8: made over the new file, the change would repeat what that program wrote.
    if (replayed == VISACFG_E_SAVE_FAILED) store.outrun = true;
    return VISACFG_E_SAVE_FAILED;
  }
  // Nothing can fail from here: the new document takes the old one's place.
  store.doc.swap(aside.doc);
  store.stamp = aside.stamp;
  store.readFailed = aside.readFailed;
  store.fileNotShown = aside.fileNotShown;
  store.dirty = true;
  // sectionsAsRead stays: the new file passed the check, so its sections are those.
  *basis = store.stamp;
  return VISACFG_OK;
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

const char* VisaConfigFilePath(const VisaConfigStore* store) {
  return store == nullptr ? nullptr : store->path.c_str();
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
  store->outrun = false;
  ProfileSaveLock lock;
  const int32_t locked = lock.Acquire(store->path.c_str());
  if (locked != PROFILE_OK) return visacfg::SaveResult(locked);
  // A program that does not take the lock may change the file again while this one is
  // written; then the save catches up once more, a few times at most.
  constexpr int kCatchUps = 3;
  for (int round = 0; round < kCatchUps; ++round) {
    ProfileFileStamp basis;
    const int32_t caughtUp =
        Guarded(VISACFG_E_SAVE_FAILED, [&] { return CatchUpWithTheFile(*store, &basis); });
    if (caughtUp != VISACFG_OK) return caughtUp;
    ProfileDocument* doc = store->doc.get();
    visacfg::PrepareForSave(doc, safe == 1);
    int32_t renamed = 0;
    const int32_t saved = ProfileSaveOver(doc, store->path.c_str(), &basis, &renamed);
    if (saved == PROFILE_E_CHANGED_MEANWHILE) continue;
    if (renamed == 1 || saved == PROFILE_OK) {
      // The file holds every change now, even when its directory's sync failed after the
      // rename: none of them may be made again. The store stays dirty after such a failure,
      // so that the next save writes and syncs once more.
      ForgetChanges(*store);
      ProfileGetFileStamp(doc, &store->stamp);
    }
    const int32_t r = visacfg::SaveResult(saved);
    if (r == VISACFG_OK) store->dirty = false;
    return r;
  }
  store->outrun = true;
  return VISACFG_E_SAVE_FAILED;
}

int32_t VisaConfigSaveWasOutrun(const VisaConfigStore* store) {
  return store != nullptr && store->outrun ? 1 : 0;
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
  store->ForgetHandedOut();
  store->doc.reset();
  store->dirty = false;
  ForgetChanges(*store);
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
  if (ChangesDocument(id)) {
    const int32_t remembered = Guarded(VISACFG_E_NO_MEMORY, [&] {
      RememberSectionsAsRead(*store);
      return VISACFG_OK;
    });
    if (remembered != VISACFG_OK) return remembered;
  }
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
      for (const std::string& name : visacfg::SectionsRewrittenBy(id)) {
        store->rewrittenSections.insert(name);
      }
    } catch (const std::bad_alloc&) {
      store->unsavedChangesComplete = false;
    }
  }
  return r;
}
