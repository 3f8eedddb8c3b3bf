// RsrcIdCacheFile: one locked access to the resource identification cache file, an XML
// document that lists, per interface, the resources present, and the identification each
// resource reported:
//
//   <Root>
//     <Interfaces><Interface Name="..."><Resource Name="..."/>...</Interface>...</Interfaces>
//     <Identification><Resource Name="..." Manufacturer="..." Model="..." SerialNum="..."
//                               FirmwareRev="..."/>...</Identification>
//   </Root>
//
// The constructor opens the file (creating it empty when missing) under a shared lock, or an
// exclusive one for writing, and reads it; the lock is held until destruction, so a reader
// sees a whole version of the file, and a rewrite cut short is finished from the copy kept
// beside the file while it lasts (zuafa::LockedFile). Content that is not valid XML, holds a
// NUL, has a document element other than Root, lacks a required Name or nests elements more
// than 64 deep (refused before the recursive XML reader sees it) reads as an empty document. Anything outside the format (text, comments, other elements and
// attributes) is ignored, and dropped by Save. Texts that XML 1.0 cannot carry (XmlCanHold.h:
// control characters other than tab, line feed and carriage return, a NUL even as "&#0;") are
// never held: an element carrying one is skipped when reading, and the modifications refuse
// them with std::invalid_argument "Character not allowed in XML", changing nothing
// (CacheEdits.h).
//
// Failures: opening, locking and reading throw (std::runtime_error or zuerr::Exception, see
// zuafa::LockedFile); XML errors do not. Save throws std::runtime_error ("File not opened for
// write" on a read-only document; the zuafa::LockedFile messages when writing fails). A
// failed or killed Save leaves readers and the next writer the old document or the new one,
// whole, at most followed by white space.
//
// Thread-safety: one thread at a time. Between processes, the file lock.
#pragma once

#include <string>
#include <utility>

#include "filewatch/LockedFile.h"
#include "rsrcidcache/CaseInsensitive.h"
#include "rsrcidcache/RsrcIdentification.h"

class RsrcIdCacheFile {
 public:
  using InterfaceMap = CaseInsensitiveMap<CaseInsensitiveSet>;
  using IdentificationMap = CaseInsensitiveMap<RsrcIdentification>;

  using IfMissing = zuafa::LockedFile::IfMissing;

  // Opens, locks and reads the file; a missing one is created empty unless `ifMissing` says
  // kFail (then std::runtime_error "Failed to open file: No such file or directory"). A
  // reader that may not create it (read-only file system) reads it as empty.
  RsrcIdCacheFile(const std::string& path, bool forWrite, IfMissing ifMissing = IfMissing::kCreate);
  // Unlocks and closes without saving.
  ~RsrcIdCacheFile() = default;
  RsrcIdCacheFile(const RsrcIdCacheFile&) = delete;
  RsrcIdCacheFile& operator=(const RsrcIdCacheFile&) = delete;

  // Interface name to the names of its resources; an interface may have none.
  const InterfaceMap& Interfaces() const { return interfaces_; }
  // Resource name to its identification.
  const IdentificationMap& Identifications() const { return identifications_; }
  // Hand the maps over, leaving empty ones, for a reader that drops the document next:
  // moving them saves copying every name and record of a large file.
  InterfaceMap TakeInterfaces() { return std::move(interfaces_); }
  IdentificationMap TakeIdentifications() { return std::move(identifications_); }

  // Replaces the interface's resources when they differ (in number, or in any name byte for
  // byte at the same position); creates the interface when missing. An interface left with
  // no resources is not written by Save.
  void SetInterfaceResources(const std::string& interfaceName, const CaseInsensitiveSet& resources);
  // Adds one resource to the interface (created when missing) unless it is listed already.
  void AddInterfaceResource(const std::string& interfaceName, const std::string& resourceName);
  // Records the identification; four empty strings remove it from the file at Save.
  void SetIdentification(const std::string& resourceName, const RsrcIdentification& record);

  // The file held something other than white space that is not a cache document (not XML,
  // XML whose document element is not Root, a required Name missing, nested too deep, torn),
  // and was therefore read as empty. A maintainer
  // that saves such a document replaces whatever the file held; it may refuse instead.
  bool WasUnreadable() const { return unreadable_; }
  // Of those, a file left torn by a rewrite cut short, with no copy beside it to finish from
  // (see zuafa::LockedFile).
  bool WasTorn() const { return file_.WasTorn(); }

  // Something changed since opening or the last Save.
  bool IsDirty() const { return dirty_; }
  // Rewrites the whole file from the maps when something changed.
  void Save();

 private:
  void Parse(const std::string& content);
  std::string Serialise() const;

  bool dirty_ = false;
  bool unreadable_ = false;
  bool forWrite_;
  zuafa::LockedFile file_;
  InterfaceMap interfaces_;
  IdentificationMap identifications_;
};
