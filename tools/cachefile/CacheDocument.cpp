/*
 * Opens the cache file under its lock, reads it into two maps, edits them and writes them back.
 * The constructor tries the fast text reader first; when that refuses, it drops file_ and opens
 * general_, to which reads, edits and saves are then forwarded, so after construction exactly one
 * of the two is set. Each edit first remembers the entry as it was, and Changes() compares that
 * with the present one.
 */
#include "tools/cachefile/CacheDocument.h"

#include <stdexcept>
#include <utility>

#include "rsrcidcache/CacheChanges.h"
#include "rsrcidcache/CacheEdits.h"
#include "rsrcidcache/NotACacheFile.h"
#include "tools/cachefile/CacheFileText.h"

namespace cachefile {

CacheDocument::CacheDocument(const std::string& path, bool forWrite, IfMissing ifMissing)
    : forWrite_(forWrite), file_(std::make_unique<zuafa::LockedFile>(path, forWrite, ifMissing)) {
  bool read;
  {
    // The inner block frees the text before the general reader loads the file again, so a large
    // file is not held twice.
    const std::string text = file_->ReadAll();
    // Save reserves this plus a sixty-fourth plus 4096: 640,000 bytes read make room for 654,096.
    readSize_ = text.size();
    read = !file_->WasTorn() && ReadCacheFileText(text, interfaces_, identifications_);
  }
  if (read) return;
  // A refused text may have left entries read before the point of refusal.
  interfaces_.clear();
  identifications_.clear();
  file_.reset();  // unlocks: the cache layer's reader takes the lock anew
  general_ = std::make_unique<RsrcIdCacheFile>(path, forWrite, ifMissing);
}

CacheDocument::~CacheDocument() = default;

const CacheDocument::InterfaceMap& CacheDocument::Interfaces() const {
  return general_ ? general_->Interfaces() : interfaces_;
}

const CacheDocument::IdentificationMap& CacheDocument::Identifications() const {
  return general_ ? general_->Identifications() : identifications_;
}

void CacheDocument::SetInterfaceResources(const std::string& interfaceName,
                                          const CaseInsensitiveSet& resources) {
  // Must come before the edit, which overwrites the old entry. If the edit then throws, before and
  // after are equal and no change shows.
  RememberInterface(interfaceName);
  if (general_) return general_->SetInterfaceResources(interfaceName, resources);
  if (SetResources(interfaces_, interfaceName, resources)) dirty_ = true;
}

void CacheDocument::AddInterfaceResource(const std::string& interfaceName,
                                         const std::string& resourceName) {
  RememberInterface(interfaceName);
  if (general_) return general_->AddInterfaceResource(interfaceName, resourceName);
  if (AddResource(interfaces_, interfaceName, resourceName)) dirty_ = true;
}

void CacheDocument::SetIdentification(const std::string& resourceName,
                                      const RsrcIdentification& record) {
  RememberIdentification(resourceName);
  if (general_) return general_->SetIdentification(resourceName, record);
  if (SetRecord(identifications_, resourceName, record)) dirty_ = true;
}

bool CacheDocument::WasUnreadable() const { return general_ && general_->WasUnreadable(); }

bool CacheDocument::WasTorn() const { return general_ && general_->WasTorn(); }

void CacheDocument::ThrowIfUnreadable() const {
  if (general_) NotACacheFile::ThrowIfUnreadable(*general_);
}

bool CacheDocument::IsDirty() const { return general_ ? general_->IsDirty() : dirty_; }

void CacheDocument::Save() {
  if (general_) return general_->Save();
  // Checked before dirty_, so saving a document opened for reading throws even when nothing was
  // edited.
  if (!forWrite_) throw std::runtime_error("File not opened for write");
  if (!dirty_) return;
  // Not the cache layer's Save, which writes from a tree of the document that a large file
  // cannot afford: CacheFileText lays out the same bytes. As the cache layer writes it, white
  // space pads a rewrite cut short.
  file_->WriteAll(WriteCacheFileText(interfaces_, identifications_, readSize_ + readSize_ / 64 + 4096), ' ');
  // Reached only when WriteAll did not throw, so after a failure a second Save writes again.
  dirty_ = false;
}

void CacheDocument::RememberInterface(const std::string& interfaceName) {
  // Only the first edit of a name counts: after A, B, C the change reported is from A to C.
  if (!editedInterfaces_.insert(interfaceName).second) return;
  const auto found = Interfaces().find(interfaceName);
  // A name that was absent gets no entry here, which is how Changes() tells an addition from a
  // replacement.
  if (found != Interfaces().end()) interfacesBefore_.emplace(*found);
}

void CacheDocument::RememberIdentification(const std::string& resourceName) {
  if (!editedIdentifications_.insert(resourceName).second) return;
  const auto found = Identifications().find(resourceName);
  if (found != Identifications().end()) identificationsBefore_.emplace(*found);
}

std::vector<std::string> CacheDocument::Changes() const {
  // Names not edited are the same before and after, and make no lines.
  InterfaceMap interfacesAfter;
  for (const std::string& name : editedInterfaces_) {
    const auto found = Interfaces().find(name);
    if (found != Interfaces().end()) interfacesAfter.emplace(*found);
  }
  IdentificationMap identificationsAfter;
  for (const std::string& name : editedIdentifications_) {
    const auto found = Identifications().find(name);
    if (found != Identifications().end()) identificationsAfter.emplace(*found);
  }
  return CacheChanges(interfacesBefore_, identificationsBefore_, interfacesAfter, identificationsAfter);
}

}  // namespace cachefile
