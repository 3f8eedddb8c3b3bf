#include "tools/cachefile/CacheDocument.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "rsrcidcache/CacheChanges.h"
#include "rsrcidcache/NotACacheFile.h"
#include "tools/cachefile/CacheFileText.h"
#include "tools/cachefile/ChangeLines.h"
#include "tools/cachefile/XmlCanHold.h"

namespace cachefile {

namespace {

void RequireXmlCanHold(bool holds) {
  if (!holds) throw std::invalid_argument("Character not allowed in XML");
}

bool SameSpelling(const CaseInsensitiveSet& a, const CaseInsensitiveSet& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

CacheDocument::CacheDocument(const std::string& path, bool forWrite, IfMissing ifMissing)
    : forWrite_(forWrite), file_(std::make_unique<zuafa::LockedFile>(path, forWrite, ifMissing)) {
  bool read;
  {
    const std::string text = file_->ReadAll();
    read = !file_->WasTorn() && ReadCacheFileText(text, interfaces_, identifications_);
  }
  if (read) return;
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
  if (general_) return general_->SetInterfaceResources(interfaceName, resources);
  RequireXmlCanHold(XmlCanHold(interfaceName));
  for (const std::string& resource : resources) RequireXmlCanHold(XmlCanHold(resource));
  CaseInsensitiveSet& current = interfaces_[interfaceName];
  if (SameSpelling(current, resources)) return;
  current = resources;
  dirty_ = true;
}

void CacheDocument::AddInterfaceResource(const std::string& interfaceName,
                                         const std::string& resourceName) {
  if (general_) return general_->AddInterfaceResource(interfaceName, resourceName);
  RequireXmlCanHold(XmlCanHold(interfaceName) && XmlCanHold(resourceName));
  if (interfaces_[interfaceName].insert(resourceName).second) dirty_ = true;
}

void CacheDocument::SetIdentification(const std::string& resourceName,
                                      const RsrcIdentification& record) {
  if (general_) return general_->SetIdentification(resourceName, record);
  RequireXmlCanHold(XmlCanHold(resourceName) && XmlCanHold(record));
  const auto [found, inserted] = identifications_.emplace(resourceName, record);
  if (inserted) {
    dirty_ = true;
  } else if (found->second != record) {
    found->second = record;
    dirty_ = true;
  }
}

bool CacheDocument::WasUnreadable() const { return general_ && general_->WasUnreadable(); }

bool CacheDocument::WasTorn() const { return general_ && general_->WasTorn(); }

void CacheDocument::ThrowIfUnreadable() const {
  if (general_) NotACacheFile::ThrowIfUnreadable(*general_);
}

bool CacheDocument::IsDirty() const { return general_ ? general_->IsDirty() : dirty_; }

void CacheDocument::Save() {
  if (general_) return general_->Save();
  if (!forWrite_) throw std::runtime_error("File not opened for write");
  if (!dirty_) return;
  // As the cache layer writes it: white space pads a rewrite cut short.
  file_->WriteAll(WriteCacheFileText(interfaces_, identifications_), ' ');
  dirty_ = false;
}

std::vector<std::string> CacheDocument::ChangesSince(
    const InterfaceMap& interfacesBefore, const IdentificationMap& identificationsBefore) const {
  if (general_) return CacheChanges(interfacesBefore, identificationsBefore, *general_);
  return ChangeLines(interfacesBefore, identificationsBefore, Interfaces(), Identifications());
}

}  // namespace cachefile
