// CacheDocument: the tools' one locked access to the resource identification cache file, with
// the behaviour of the cache layer's RsrcIdCacheFile (its header says what every member does:
// the same lock, the same kill-safe rewrite, the same refusals and the same bytes written)
// but fast on large files. The rules of its edits and of its change lines are the cache
// layer's own (rsrcidcache/CacheEdits.h, CacheChanges.h), applied to this object's maps.
//
// A file in the cache layer's own layout (CacheFileText.h: what it writes, which is what every
// maintainer leaves) is read and rewritten without a tree of the document, which costs the
// cache layer's reader most of its time and memory at 100,000 instruments. Any other text (not
// a cache document, written by hand, torn, blank) is handed to RsrcIdCacheFile itself: the
// lock is dropped and the file opened anew through it, so every odd case reads as it always
// has; nothing was read into this object yet, and what another writer did in between is read
// in full.
//
// Failures: as RsrcIdCacheFile.
// Thread-safety: one thread at a time. Between processes, the file lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rsrcidcache/RsrcIdCacheFile.h"

namespace cachefile {

class CacheDocument {
 public:
  using InterfaceMap = RsrcIdCacheFile::InterfaceMap;
  using IdentificationMap = RsrcIdCacheFile::IdentificationMap;
  using IfMissing = RsrcIdCacheFile::IfMissing;

  CacheDocument(const std::string& path, bool forWrite, IfMissing ifMissing = IfMissing::kCreate);
  ~CacheDocument();
  CacheDocument(const CacheDocument&) = delete;
  CacheDocument& operator=(const CacheDocument&) = delete;

  const InterfaceMap& Interfaces() const;
  const IdentificationMap& Identifications() const;

  void SetInterfaceResources(const std::string& interfaceName, const CaseInsensitiveSet& resources);
  void AddInterfaceResource(const std::string& interfaceName, const std::string& resourceName);
  void SetIdentification(const std::string& resourceName, const RsrcIdentification& record);

  bool WasUnreadable() const;
  bool WasTorn() const;
  // Throws NotACacheFile when the file could not be read as a cache document.
  void ThrowIfUnreadable() const;

  bool IsDirty() const;
  void Save();

  // What the edits changed since opening, in the lines of rsrcidcache/CacheChanges.h.
  std::vector<std::string> Changes() const;

 private:
  void RememberInterface(const std::string& interfaceName);
  void RememberIdentification(const std::string& resourceName);

  bool forWrite_;
  bool dirty_ = false;
  size_t readSize_ = 0;  // of the text read, room for the one written (a little larger)
  std::unique_ptr<zuafa::LockedFile> file_;  // the file in the writer's layout, while locked
  InterfaceMap interfaces_;
  IdentificationMap identifications_;
  std::unique_ptr<RsrcIdCacheFile> general_;  // any other text: the cache layer's reader
  // The names edited since opening, and the entries of those that were there, as they were:
  // what Changes() compares, so that nobody copies the whole maps of a large file to know.
  CaseInsensitiveSet editedInterfaces_;
  CaseInsensitiveSet editedIdentifications_;
  InterfaceMap interfacesBefore_;
  IdentificationMap identificationsBefore_;
};

}  // namespace cachefile
