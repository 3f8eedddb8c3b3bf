// Enumerators handed to the host: item names (IvqSysEnumStringList) and property tags
// (IvqSysEnumPropertyTag).
//
// IZUEnumOnSTLImpl walks a standard container; CZUComEnumOnSTL is the plain form (refers to
// a container it does not own) and CvqSysEnumItemNamesSTL / CvqSysEnumPropertyTagsSTL are the
// owning forms the plug-in creates. The owned container is shared with every clone, so it
// lives as long as the last of them. With an `owner` set, the owner keeps the container alive
// and the enumerator holds one reference on it.
//
// One enumerator is used by one thread at a time (no lock); counting is safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "expert/objmodel/ComObject.h"
#include "expert/objmodel/CzuBStrAlloc.h"
#include "zuvisa/Enumerators.h"

using PropertyTagSet = std::set<PropertyTag>;
using ItemNameList = std::vector<std::wstring>;

namespace zu::objmodel {

// Hands out new CzuBStr copies of wide strings.
struct CopyNameToBStr {
  static HRESULT Copy(CzuBStr* to, const std::wstring& from) noexcept {
    wchar_t* copy = AllocBStrLen(from.data(), static_cast<uint32_t>(from.size()));
    if (copy == nullptr) return E_OUTOFMEMORY;
    to->SetOut(copy);
    return S_OK;
  }
  static void Destroy(CzuBStr* delivered) noexcept {
    FreeBStr(delivered->Detach());
  }
};

// Hands out tag values.
struct CopyTag {
  static HRESULT Copy(PropertyTag* to, PropertyTag from) noexcept {
    *to = from;
    return S_OK;
  }
  static void Destroy(PropertyTag*) noexcept {}
};

}  // namespace zu::objmodel

template <class Interface, const IID* Iid, class Element, class CopyPolicy, class Container>
class CZUComEnumOnSTL;

template <class Interface, const IID* Iid, class Element, class CopyPolicy, class Container>
class IZUEnumOnSTLImpl : public Interface {
 public:
  // Points the enumerator at `container` from `start`. `owner` (may be null) gets one
  // reference; `keepAlive` (may be null) shares ownership of the container.
  void Init(IUnknown* owner, std::shared_ptr<const Container> keepAlive,
            const Container* container, typename Container::const_iterator start) noexcept {
    if (owner != nullptr) owner->AddRef();
    if (this->owner != nullptr) this->owner->Release();
    this->owner = owner;
    this->keepAlive = std::move(keepAlive);
    collection = container;
    position = start;
  }

  HRESULT Next(uint32_t count, Element* elements, uint32_t* fetched) override {
    if (elements == nullptr || (count != 1 && fetched == nullptr)) return E_POINTER;
    if (collection == nullptr) return E_FAIL;
    uint32_t delivered = 0;
    while (delivered < count && position != collection->end()) {
      if (FAILED(CopyPolicy::Copy(&elements[delivered], *position))) {
        for (uint32_t i = 0; i < delivered; ++i) CopyPolicy::Destroy(&elements[i]);
        if (fetched != nullptr) *fetched = 0;
        return E_OUTOFMEMORY;
      }
      ++delivered;
      ++position;
    }
    if (fetched != nullptr) *fetched = delivered;
    return delivered < count ? S_FALSE : S_OK;
  }

  HRESULT Skip(uint32_t count) override {
    if (count == 0) return S_OK;
    if (collection == nullptr) return E_FAIL;
    for (uint32_t steps = 0; steps < count; ++steps) {
      if (position == collection->end()) return S_FALSE;
      ++position;
    }
    return S_OK;
  }

  HRESULT Reset() override {
    if (collection == nullptr) return E_FAIL;
    position = collection->begin();
    return S_OK;
  }

  HRESULT Clone(Interface** clone) override;

 protected:
  IUnknown* owner = nullptr;  // counted; keeps the container alive when set
  std::shared_ptr<const Container> keepAlive;  // shared with clones when the container is ours
  const Container* collection = nullptr;
  typename Container::const_iterator position{};
};

template <class Interface, const IID* Iid, class Element, class CopyPolicy, class Container>
class CZUComEnumOnSTL
    : public IZUEnumOnSTLImpl<Interface, Iid, Element, CopyPolicy, Container>,
      public virtual CZUComObjectRootEx<CZUComMultiThreadModelNoCS> {
 public:
  CZUComEnumOnSTL() = default;
  virtual ~CZUComEnumOnSTL() {
    if (this->owner != nullptr) this->owner->Release();
  }

  const ZUComInterfaceEntry* GetInterfaceTable() {
    static const ZUComInterfaceEntry table[] = {
        {Iid, ZUComOffsetOf<Interface>(this), kZUComEntryPlain}, ZU_COM_INTERFACE_TABLE_END};
    return table;
  }
};

template <class Interface, const IID* Iid, class Element, class CopyPolicy, class Container>
HRESULT IZUEnumOnSTLImpl<Interface, Iid, Element, CopyPolicy, Container>::Clone(
    Interface** clone) {
  if (clone == nullptr) return E_POINTER;
  *clone = nullptr;
  using Plain = CZUComObject<CZUComEnumOnSTL<Interface, Iid, Element, CopyPolicy, Container>>;
  Plain* copy = nullptr;
  const HRESULT created = Plain::CreateInstance(&copy);
  if (FAILED(created)) return created;
  copy->Init(owner, keepAlive, collection, position);
  const HRESULT queried = copy->QueryInterface(*Iid, reinterpret_cast<void**>(clone));
  if (FAILED(queried)) delete copy;
  return queried;
}

using CvqSysEnumItemNames =
    CZUComEnumOnSTL<IvqSysEnumStringList, &IID_IvqSysEnumStringList, CzuBStr,
                    zu::objmodel::CopyNameToBStr, ItemNameList>;
using CvqSysEnumPropertyTags =
    CZUComEnumOnSTL<IvqSysEnumPropertyTag, &IID_IvqSysEnumPropertyTag, PropertyTag,
                    zu::objmodel::CopyTag, PropertyTagSet>;

// Owning item-name enumerator: the names in insertion order, first name first.
class CvqSysEnumItemNamesSTL : public CvqSysEnumItemNames {
 public:
  // Throws std::bad_alloc.
  explicit CvqSysEnumItemNamesSTL(ItemNameList names);
};

// Owning property-tag enumerator: the tags in ascending order, first tag first.
class CvqSysEnumPropertyTagsSTL : public CvqSysEnumPropertyTags {
 public:
  // Throws std::bad_alloc.
  explicit CvqSysEnumPropertyTagsSTL(PropertyTagSet tags);
};

namespace zu::objmodel {

// New owning enumerators with one reference for the caller.
// Throws E_OUTOFMEMORY as a long when they cannot be allocated.
IvqSysEnumStringList* CreateItemNameEnumerator(ItemNameList names);
IvqSysEnumPropertyTag* CreatePropertyTagEnumerator(PropertyTagSet tags);

}  // namespace zu::objmodel
