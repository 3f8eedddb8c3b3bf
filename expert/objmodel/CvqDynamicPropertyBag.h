// CvqDynamicPropertyBag: the plug-in's property bag (IvqSysPropertyBag .. IvqSysPropertyBag4).
//
// Typed values keyed by tag, in ascending tag order, and the set of tags marked modified
// (always a subset of the tags present). Every operation holds `bagLock` (recursive) for its
// duration; LockBag keeps it held by the calling thread until the matching UnlockBag, so a
// host can make several calls atomic. A failed operation leaves values and marks unchanged.
//
// Create bags with CreatePropertyBag(); they arrive with one reference.
#pragma once

#include <cstdint>

#include "expert/objmodel/ComObject.h"
#include "expert/objmodel/CzuCS.h"
#include "expert/objmodel/PropertyValue.h"
#include "expert/objmodel/TagValueMap.h"
#include "expert/objmodel/ValueSlots.h"
#include "zuvisa/PropertyBag.h"

class CvqDynamicPropertyBag : public IvqSysPropertyBag4,
                              public virtual CZUComObjectRootEx<CZUComMultiThreadModelNoCS> {
 public:
  CvqDynamicPropertyBag();
  virtual ~CvqDynamicPropertyBag();
  CvqDynamicPropertyBag(const CvqDynamicPropertyBag&) = delete;
  CvqDynamicPropertyBag& operator=(const CvqDynamicPropertyBag&) = delete;

  // IvqSysPropertyBag
  HRESULT GetTags(IvqSysEnumPropertyTag** tags) override;
  HRESULT HasTag(PropertyTag tag) override;
  HRESULT GetType(PropertyTag tag, int32_t* type) override;
  HRESULT Remove(PropertyTag tag) override;
  HRESULT Clear() override;
  HRESULT SetBool(PropertyTag tag, int32_t value) override;
  HRESULT SetLong(PropertyTag tag, int32_t value) override;
  HRESULT SetULong(PropertyTag tag, uint32_t value) override;
  HRESULT SetDouble(PropertyTag tag, double value) override;
  HRESULT SetGuid(PropertyTag tag, GUID value) override;
  HRESULT SetString(PropertyTag tag, const wchar_t* value) override;
  HRESULT Reserved3() override;
  HRESULT GetBool(PropertyTag tag, int32_t* value) override;
  HRESULT GetLong(PropertyTag tag, int32_t* value) override;
  HRESULT GetULong(PropertyTag tag, uint32_t* value) override;
  HRESULT GetDouble(PropertyTag tag, double* value) override;
  HRESULT GetGuid(PropertyTag tag, GUID* value) override;
  HRESULT GetString(PropertyTag tag, CzuBStr* value) override;
  HRESULT GetTimestampFields(PropertyTag tag, vqSysTimestampFields* fields) override;
  HRESULT Clone(IvqSysPropertyBag** clone) override;
  // IvqSysPropertyBag2
  HRESULT ClearAllModified() override;
  HRESULT GetModifiedTags(IvqSysEnumPropertyTag** tags) override;
  HRESULT GetTimestamp(PropertyTag tag, vqSysAttrTimestampUTC* value) override;
  HRESULT SetTimestamp(PropertyTag tag, vqSysAttrTimestampUTC value) override;
  // IvqSysPropertyBag3
  HRESULT LockBag() override;
  HRESULT UnlockBag() override;
  // IvqSysPropertyBag4
  HRESULT ClearModified(PropertyTag tag, int32_t* marksRemain) override;
  HRESULT MarkModified(PropertyTag tag) override;

  // Replaces this bag's values and marks by those of `source` (any bag, also a host's): its
  // modified tags are kept when it has IvqSysPropertyBag2, otherwise none are marked.
  // All or nothing: on failure this bag is unchanged. E_POINTER for a null source; a failure
  // of the source is returned as it is; E_OUTOFMEMORY.
  HRESULT CopyFrom(IvqSysPropertyBag* source);

  const ZUComInterfaceEntry* GetInterfaceTable();

 private:
  using ValueMap = TagValueMap;

  template <class T>
  HRESULT SetValue(PropertyTag tag, T value);
  template <class T>
  HRESULT GetValue(PropertyTag tag, const T** value) const;
  template <class T>
  HRESULT CopyValueOut(PropertyTag tag, T* out) const;

  Pollex::CzuCS bagLock;
  ValueSlots valueSlots;             // guarded by bagLock; before values, which use it
  // Guarded by bagLock; ordered by tag. The modified tags are the entries marked in it: a
  // fill marks every tag it sets, and keeping the marks in a set of their own (a search and
  // an insertion per mark) cost a fifth of filling a bag.
  ValueMap values;
  int32_t holdCount = 0;             // guarded by bagLock; LockBag holds beyond the call
};

namespace zu::objmodel {

// A new empty bag with one reference for the caller.
// Throws E_OUTOFMEMORY as a long when it cannot be allocated, the foundation's exception when
// its lock cannot be created.
CvqDynamicPropertyBag* CreatePropertyBag();

}  // namespace zu::objmodel
