// The property bag interfaces IvqSysPropertyBag .. IvqSysPropertyBag4.
//
// A bag maps 32-bit tags to typed values (PropertyValues.h) and keeps the set of tags marked
// modified. Results of its own: VQ_E_PROPERTY_NOT_FOUND (tag not in the bag) and
// VQ_E_PROPERTY_TYPE_MISMATCH (value of another type). A failed operation changes nothing.
// Every operation is atomic; LockBag/UnlockBag make a sequence of calls atomic.
#pragma once

#include <cstdint>

#include "zuvisa/BStr.h"
#include "zuvisa/Enumerators.h"
#include "zuvisa/Guid.h"
#include "zuvisa/PropertyValues.h"
#include "zuvisa/Unknown.h"

class IvqSysPropertyBag : public IUnknown {
 public:
  virtual HRESULT GetTags(IvqSysEnumPropertyTag** tags) = 0;                 // 3
  virtual HRESULT HasTag(PropertyTag tag) = 0;                               // 4: S_OK / S_FALSE
  virtual HRESULT GetType(PropertyTag tag, int32_t* type) = 0;               // 5
  virtual HRESULT Remove(PropertyTag tag) = 0;                               // 6
  virtual HRESULT Clear() = 0;                                               // 7
  virtual HRESULT SetBool(PropertyTag tag, int32_t value) = 0;               // 8
  virtual HRESULT SetLong(PropertyTag tag, int32_t value) = 0;               // 9
  virtual HRESULT SetULong(PropertyTag tag, uint32_t value) = 0;             // 10
  virtual HRESULT SetDouble(PropertyTag tag, double value) = 0;              // 11
  virtual HRESULT SetGuid(PropertyTag tag, GUID value) = 0;                  // 12
  virtual HRESULT SetString(PropertyTag tag, const wchar_t* value) = 0;      // 13
  virtual HRESULT Reserved3() = 0;                                           // 14: E_NOTIMPL
  virtual HRESULT GetBool(PropertyTag tag, int32_t* value) = 0;              // 15
  virtual HRESULT GetLong(PropertyTag tag, int32_t* value) = 0;              // 16
  virtual HRESULT GetULong(PropertyTag tag, uint32_t* value) = 0;            // 17
  virtual HRESULT GetDouble(PropertyTag tag, double* value) = 0;             // 18
  virtual HRESULT GetGuid(PropertyTag tag, GUID* value) = 0;                 // 19
  virtual HRESULT GetString(PropertyTag tag, CzuBStr* value) = 0;            // 20: new copy
  virtual HRESULT GetTimestampFields(PropertyTag tag,
                                     vqSysTimestampFields* fields) = 0;      // 21: UTC
  virtual HRESULT Clone(IvqSysPropertyBag** clone) = 0;                      // 22

 protected:
  ~IvqSysPropertyBag() = default;
};

class IvqSysPropertyBag2 : public IvqSysPropertyBag {
 public:
  virtual HRESULT ClearAllModified() = 0;                                    // 23
  virtual HRESULT GetModifiedTags(IvqSysEnumPropertyTag** tags) = 0;         // 24
  virtual HRESULT GetTimestamp(PropertyTag tag,
                               vqSysAttrTimestampUTC* value) = 0;            // 25
  virtual HRESULT SetTimestamp(PropertyTag tag, vqSysAttrTimestampUTC value) = 0;  // 26

 protected:
  ~IvqSysPropertyBag2() = default;
};

class IvqSysPropertyBag3 : public IvqSysPropertyBag2 {
 public:
  virtual HRESULT LockBag() = 0;    // 27
  virtual HRESULT UnlockBag() = 0;  // 28

 protected:
  ~IvqSysPropertyBag3() = default;
};

class IvqSysPropertyBag4 : public IvqSysPropertyBag3 {
 public:
  // 29: S_OK unmarked / S_FALSE was not marked / VQ_E_PROPERTY_NOT_FOUND. `marksRemain`
  // (optional) is set to 1 when other tags are still marked, else 0, in every case.
  virtual HRESULT ClearModified(PropertyTag tag, int32_t* marksRemain) = 0;
  // 30
  virtual HRESULT MarkModified(PropertyTag tag) = 0;

 protected:
  ~IvqSysPropertyBag4() = default;
};
