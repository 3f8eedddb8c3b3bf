// The host's own objects handed to the plug-in: a property bag for requests (new items,
// changes, imports) and the tag enumerator it returns.
//
// HostBag follows the bag contract of the host interfaces (typed values by tag, a set of
// modified tags, LockBag/UnlockBag), with one leniency a host may allow itself: the integer
// getters (GetBool, GetLong, GetULong) read a value stored as any of the three integer types,
// so a request reads the same whichever integer type the reader asks for.
// Thread-safety: every operation is serialised by the bag's recursive mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "zuvisa/Enumerators.h"
#include "zuvisa/PropertyBag.h"

namespace visasys {

class HostBag final : public IvqSysPropertyBag4 {
 public:
  // A new empty bag with one reference for the caller.
  static HostBag* Create() { return new HostBag(); }

  HRESULT QueryInterface(const IID& iid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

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
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT GetBool(PropertyTag tag, int32_t* value) override;
  HRESULT GetLong(PropertyTag tag, int32_t* value) override;
  HRESULT GetULong(PropertyTag tag, uint32_t* value) override;
  HRESULT GetDouble(PropertyTag tag, double* value) override;
  HRESULT GetGuid(PropertyTag tag, GUID* value) override;
  HRESULT GetString(PropertyTag tag, CzuBStr* value) override;
  HRESULT GetTimestampFields(PropertyTag tag, vqSysTimestampFields* fields) override;
  HRESULT Clone(IvqSysPropertyBag** clone) override;
  HRESULT ClearAllModified() override;
  HRESULT GetModifiedTags(IvqSysEnumPropertyTag** tags) override;
  HRESULT GetTimestamp(PropertyTag tag, vqSysAttrTimestampUTC* value) override;
  HRESULT SetTimestamp(PropertyTag tag, vqSysAttrTimestampUTC value) override;
  HRESULT LockBag() override;
  HRESULT UnlockBag() override;
  HRESULT ClearModified(PropertyTag tag, int32_t* marksRemain) override;
  HRESULT MarkModified(PropertyTag tag) override;

 private:
  struct Value {
    int32_t type = 0;
    int64_t integer = 0;  // bool, long and ulong
    double real = 0;
    GUID guid{};
    vqSysAttrTimestampUTC stamp{};
    std::wstring text;
  };

  HostBag() = default;
  ~HostBag() = default;
  HRESULT Store(PropertyTag tag, Value value);
  HRESULT Find(PropertyTag tag, int32_t type, const Value** value) const;
  HRESULT FindInteger(PropertyTag tag, int64_t* value) const;

  std::atomic<uint32_t> references_{1};
  mutable std::recursive_mutex mutex_;
  uint32_t holds_ = 0;  // LockBag holds beyond the current call
  std::map<PropertyTag, Value> values_;
  std::set<PropertyTag> modified_;
};

// A property-tag enumerator over its own copy of a set of tags (one reference at creation).
class HostTagEnumerator final : public IvqSysEnumPropertyTag {
 public:
  static HostTagEnumerator* Create(std::vector<PropertyTag> tags) {
    return new HostTagEnumerator(std::move(tags));
  }

  HRESULT QueryInterface(const IID& iid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT Next(uint32_t count, PropertyTag* tags, uint32_t* fetched) override;
  HRESULT Skip(uint32_t count) override;
  HRESULT Reset() override;
  HRESULT Clone(IvqSysEnumPropertyTag** clone) override;

 private:
  explicit HostTagEnumerator(std::vector<PropertyTag> tags) : tags_(std::move(tags)) {}
  ~HostTagEnumerator() = default;

  std::atomic<uint32_t> references_{1};
  std::vector<PropertyTag> tags_;
  size_t position_ = 0;
};

}  // namespace visasys
