// Store lifecycle: open, refresh, save under the file's save lock (catching up with a file
// replaced meanwhile), discard and close, and the entry points of Get and Set, which keep the
// record of unsaved changes. What each item id means lives in VisaConfigItems.cpp.
#include "config/VisaConfigStore.h"

#include <cstring>
#include <functional>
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
  try {
    Load(store, false);  // builds aside: on a throw the store is as it was
  } catch (...) {
    store.handedOut.swap(kept);
    store.unsavedChanges.swap(changes);
    throw;
  }
  // The new document has handed out nothing yet: the old buffers simply stay.
  store.handedOut.swap(kept);
  // Replays go through SetItem, which records nothing: the list is walked in place.
  store.unsavedChanges.swap(changes);
  store.dirty = true;
  // A new file that cannot be read must not be replaced by what this document knows.
  bool replayed = !store.fileNotShown;
  for (size_t i = 0; replayed && i < store.unsavedChanges.size(); ++i) {
    replayed = store.unsavedChanges[i](store) == VISACFG_OK;
  }
  if (replayed) return VISACFG_OK;
  store.unsavedChangesComplete = false;
  return VISACFG_E_SAVE_FAILED;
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
