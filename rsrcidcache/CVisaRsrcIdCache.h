// CVisaRsrcIdCache: the contents of the resource identification cache file, kept current in
// memory by a thread of its own.
//
// Another process maintains the file (see RsrcIdCacheFile); the cache only reads it. The
// thread "VISA Resource ID Cache Thread" watches the file's directory, re-reads the file when
// its existence or modification time changed, and tells the owner which resources were added,
// which were removed, and which kept their listing but whose identification appeared,
// disappeared or changed. A name added and identified in the same write is only added.
//
// Lifetime: the constructor loads the file once (creating it empty when missing and it may;
// reading it as empty where it may not) without a callback and starts the thread; nothing is
// left running when it throws. The destructor
// wakes the thread and waits for it, including an update or a callback in progress.
// REQUIRES: the cache is not destroyed from inside its own callback (the wait would be
// skipped and the object freed under its running thread), and the owner holds no lock that
// its callback takes while it destroys the cache.
//
// Failures: the constructor throws zuerr::Exception (modification time, directory watch, lock),
// std::runtime_error (opening or reading the file) or zu::dsc::osdep::PosixError (thread).
// The thread outlives a failed update (the file's modification time, its reading, or the
// owner's callback throws): it writes a line on standard error (zu::dsc::DebugPrint) and
// keeps the state as before that update, or as installed when only the callback failed. A
// modification time that could not be taken is taken again at the next event in the
// directory; a file that could not be read is read again when it changes next (at once, a
// read that always fails would wake the thread with its own close). Only a watch that fails
// kWaitTries waits in a row ends the thread, after saying so; the queries then keep
// answering from the last state and the destructor still completes. A file that is not valid XML, or nests deeper than the
// format can (see RsrcIdCacheFile), reads as empty, which reports every listed name as
// removed.
//
// Thread-safety: the queries may be called from any thread, also from inside the callback;
// they take the cache's lock and return copies, so they never see half an update. The
// callback runs on the cache thread with no lock held.
#pragma once

#include <string>
#include <vector>

#include "filewatch/internal/DirectoryMonitorImpl.h"
#include "filewatch/tools/FileModificationTime.h"
#include "foundation/dsc/RecursiveMutex.h"
#include "foundation/dsc/osdep/Thread.h"
#include "rsrcidcache/CaseInsensitive.h"
#include "rsrcidcache/RsrcIdUpdateCallback.h"
#include "rsrcidcache/RsrcIdentification.h"

class CVisaRsrcIdCache : private zu::dsc::osdep::Thread {
 public:
  static constexpr char kThreadName[] = "VISA Resource ID Cache Thread";

  // Keeps a reference to `onUpdate`: the owner keeps that function object alive and leaves it
  // unchanged until the cache has been destroyed. With an empty function object every update
  // that finds a change fails after installing it.
  CVisaRsrcIdCache(const std::string& cacheFilePath, RsrcIdUpdateCallback& onUpdate);
  ~CVisaRsrcIdCache() override;
  CVisaRsrcIdCache(const CVisaRsrcIdCache&) = delete;
  CVisaRsrcIdCache& operator=(const CVisaRsrcIdCache&) = delete;

  // Whether any interface of the file lists the name (letter case ignored).
  bool IsKnownResource(const std::string& resourceName) const;
  // The identification recorded under the name (letter case ignored); four empty strings when
  // there is none.
  RsrcIdentification GetIdentification(const std::string& resourceName) const;
  // Every name listed under any interface, once, in case-insensitive order.
  std::vector<std::string> GetResourceNames() const;

 private:
  using IdentificationMap = CaseInsensitiveMap<RsrcIdentification>;

  // Failed waits in a row after which the thread ends.
  static constexpr int kWaitTries = 3;

  int Run() override;
  // One look at the file: when it changed, reads it, installs the new state and tells the
  // owner. Throws what the look, the read or the callback throws; a failed read changes
  // nothing but the modification time remembered.
  void Update();

  mutable zu::dsc::RecursiveMutex lock_;
  CaseInsensitiveSet knownResources_;  // guarded by lock_
  IdentificationMap identifications_;  // guarded by lock_
  const std::string cacheFilePath_;
  RsrcIdUpdateCallback& onUpdate_;
  zuafa::FileModificationTime lastModification_;  // cache thread only, after construction
  zuafa::DirectoryMonitor monitor_;
};
