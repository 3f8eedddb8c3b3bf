// The enumerator interfaces: lists of item names and of property tags handed to the host.
//
// Both have the same four operations after IUnknown. One enumerator is used by one thread at
// a time; clones advance independently.
#pragma once

#include <cstdint>

#include "zuvisa/BStr.h"
#include "zuvisa/PropertyValues.h"
#include "zuvisa/Unknown.h"

class IvqSysEnumStringList : public IUnknown {
 public:
  // Slot 3. Delivers up to `count` names into `names` (new strings for the caller). `fetched`
  // may be null only when `count` is 1. Returns S_OK when `count` were delivered, S_FALSE
  // when fewer; E_OUTOFMEMORY frees what this call delivered.
  virtual HRESULT Next(uint32_t count, CzuBStr* names, uint32_t* fetched) = 0;
  // Slot 4. S_OK after `count` steps, S_FALSE when the end came first.
  virtual HRESULT Skip(uint32_t count) = 0;
  // Slot 5. Back to the first element.
  virtual HRESULT Reset() = 0;
  // Slot 6. A new enumerator over the same list at the same position.
  virtual HRESULT Clone(IvqSysEnumStringList** clone) = 0;

 protected:
  ~IvqSysEnumStringList() = default;
};

class IvqSysEnumPropertyTag : public IUnknown {
 public:
  // Slots 3 to 6, as for IvqSysEnumStringList, handing out tag values.
  virtual HRESULT Next(uint32_t count, PropertyTag* tags, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IvqSysEnumPropertyTag** clone) = 0;

 protected:
  ~IvqSysEnumPropertyTag() = default;
};
