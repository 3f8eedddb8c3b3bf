#include "host/client/HostBag.h"

#include <ctime>
#include <new>

#include "host/client/Text.h"
#include "zuvisa/InterfaceIds.h"

namespace visasys {

namespace {

bool IsUnknown(const IID& iid) { return iid == IID_IUnknown || iid == IID_IUnknownAlternate; }

bool IsIntegerType(int32_t type) {
  return type == vqSysPropertyTypeBool || type == vqSysPropertyTypeLong ||
         type == vqSysPropertyTypeULong;
}

}  // namespace

HRESULT HostBag::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (IsUnknown(iid) || iid == IID_IvqSysPropertyBag || iid == IID_IvqSysPropertyBag2 ||
      iid == IID_IvqSysPropertyBag3 || iid == IID_IvqSysPropertyBag4) {
    AddRef();
    *object = static_cast<IvqSysPropertyBag4*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

uint32_t HostBag::AddRef() { return ++references_; }

uint32_t HostBag::Release() {
  const uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT HostBag::Store(PropertyTag tag, Value value) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  try {
    auto found = values_.find(tag);
    if (found == values_.end()) {
      values_.emplace(tag, std::move(value));
    } else if (found->second.type != value.type) {
      return VQ_E_PROPERTY_TYPE_MISMATCH;
    } else {
      found->second = std::move(value);
    }
    modified_.insert(tag);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT HostBag::Find(PropertyTag tag, int32_t type, const Value** value) const {
  auto found = values_.find(tag);
  if (found == values_.end()) return VQ_E_PROPERTY_NOT_FOUND;
  if (found->second.type != type) return VQ_E_PROPERTY_TYPE_MISMATCH;
  *value = &found->second;
  return S_OK;
}

HRESULT HostBag::FindInteger(PropertyTag tag, int64_t* value) const {
  auto found = values_.find(tag);
  if (found == values_.end()) return VQ_E_PROPERTY_NOT_FOUND;
  if (!IsIntegerType(found->second.type)) return VQ_E_PROPERTY_TYPE_MISMATCH;
  *value = found->second.integer;
  return S_OK;
}

HRESULT HostBag::GetTags(IvqSysEnumPropertyTag** tags) {
  if (tags == nullptr) return E_POINTER;
  *tags = nullptr;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  try {
    std::vector<PropertyTag> list;
    for (const auto& entry : values_) list.push_back(entry.first);
    *tags = HostTagEnumerator::Create(std::move(list));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT HostBag::HasTag(PropertyTag tag) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return values_.count(tag) != 0 ? S_OK : S_FALSE;
}

HRESULT HostBag::GetType(PropertyTag tag, int32_t* type) {
  if (type == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  auto found = values_.find(tag);
  if (found == values_.end()) return VQ_E_PROPERTY_NOT_FOUND;
  *type = found->second.type;
  return S_OK;
}

HRESULT HostBag::Remove(PropertyTag tag) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (values_.erase(tag) == 0) return VQ_E_PROPERTY_NOT_FOUND;
  modified_.erase(tag);
  return S_OK;
}

HRESULT HostBag::Clear() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  values_.clear();
  modified_.clear();
  return S_OK;
}

HRESULT HostBag::SetBool(PropertyTag tag, int32_t value) {
  Value v;
  v.type = vqSysPropertyTypeBool;
  v.integer = value != 0 ? 1 : 0;
  return Store(tag, std::move(v));
}

HRESULT HostBag::SetLong(PropertyTag tag, int32_t value) {
  Value v;
  v.type = vqSysPropertyTypeLong;
  v.integer = value;
  return Store(tag, std::move(v));
}

HRESULT HostBag::SetULong(PropertyTag tag, uint32_t value) {
  Value v;
  v.type = vqSysPropertyTypeULong;
  v.integer = value;
  return Store(tag, std::move(v));
}

HRESULT HostBag::SetDouble(PropertyTag tag, double value) {
  Value v;
  v.type = vqSysPropertyTypeDouble;
  v.real = value;
  return Store(tag, std::move(v));
}

HRESULT HostBag::SetGuid(PropertyTag tag, GUID value) {
  Value v;
  v.type = vqSysPropertyTypeGuid;
  v.guid = value;
  return Store(tag, std::move(v));
}

HRESULT HostBag::SetString(PropertyTag tag, const wchar_t* value) {
  Value v;
  v.type = vqSysPropertyTypeString;
  try {
    if (value != nullptr) v.text = value;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return Store(tag, std::move(v));
}

HRESULT HostBag::SetTimestamp(PropertyTag tag, vqSysAttrTimestampUTC value) {
  Value v;
  v.type = vqSysPropertyTypeTimestamp;
  v.stamp = value;
  return Store(tag, std::move(v));
}

HRESULT HostBag::GetBool(PropertyTag tag, int32_t* value) {
  if (value == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  int64_t integer = 0;
  const HRESULT result = FindInteger(tag, &integer);
  *value = SUCCEEDED(result) && integer != 0 ? 1 : 0;
  return result;
}

HRESULT HostBag::GetLong(PropertyTag tag, int32_t* value) {
  if (value == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  int64_t integer = 0;
  const HRESULT result = FindInteger(tag, &integer);
  if (SUCCEEDED(result)) *value = static_cast<int32_t>(integer);
  return result;
}

HRESULT HostBag::GetULong(PropertyTag tag, uint32_t* value) {
  if (value == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  int64_t integer = 0;
  const HRESULT result = FindInteger(tag, &integer);
  if (SUCCEEDED(result)) *value = static_cast<uint32_t>(integer);
  return result;
}

HRESULT HostBag::GetDouble(PropertyTag tag, double* value) {
  if (value == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  const Value* found = nullptr;
  const HRESULT result = Find(tag, vqSysPropertyTypeDouble, &found);
  if (SUCCEEDED(result)) *value = found->real;
  return result;
}

HRESULT HostBag::GetGuid(PropertyTag tag, GUID* value) {
  if (value == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  const Value* found = nullptr;
  const HRESULT result = Find(tag, vqSysPropertyTypeGuid, &found);
  if (SUCCEEDED(result)) *value = found->guid;
  return result;
}

HRESULT HostBag::GetString(PropertyTag tag, CzuBStr* value) {
  if (value == nullptr) return E_POINTER;
  value->ClearOut();
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  const Value* found = nullptr;
  const HRESULT result = Find(tag, vqSysPropertyTypeString, &found);
  if (FAILED(result)) return result;
  wchar_t* copy = NewBStr(found->text.c_str());
  if (copy == nullptr) return E_OUTOFMEMORY;
  value->SetOut(copy);
  return S_OK;
}

HRESULT HostBag::GetTimestamp(PropertyTag tag, vqSysAttrTimestampUTC* value) {
  if (value == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  const Value* found = nullptr;
  const HRESULT result = Find(tag, vqSysPropertyTypeTimestamp, &found);
  if (SUCCEEDED(result)) *value = found->stamp;
  return result;
}

HRESULT HostBag::GetTimestampFields(PropertyTag tag, vqSysTimestampFields* fields) {
  if (fields == nullptr) return E_POINTER;
  *fields = {-1, -1, -1, -1, -1, -1};
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  const Value* found = nullptr;
  const HRESULT result = Find(tag, vqSysPropertyTypeTimestamp, &found);
  if (FAILED(result)) return result;
  constexpr int64_t kEpochOffset = 2082844800;  // 1904-01-01 to 1970-01-01
  const time_t seconds = static_cast<time_t>(found->stamp.seconds - kEpochOffset);
  struct tm utc {};
  if (gmtime_r(&seconds, &utc) != nullptr) {
    *fields = {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
  }
  return S_OK;
}

HRESULT HostBag::Clone(IvqSysPropertyBag** clone) {
  if (clone == nullptr) return E_POINTER;
  *clone = nullptr;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  try {
    HostBag* copy = Create();
    copy->values_ = values_;
    *clone = copy;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT HostBag::ClearAllModified() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (modified_.empty()) return S_FALSE;
  modified_.clear();
  return S_OK;
}

HRESULT HostBag::GetModifiedTags(IvqSysEnumPropertyTag** tags) {
  if (tags == nullptr) return E_POINTER;
  *tags = nullptr;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (modified_.empty()) return S_FALSE;
  try {
    *tags = HostTagEnumerator::Create(std::vector<PropertyTag>(modified_.begin(), modified_.end()));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT HostBag::LockBag() {
  mutex_.lock();
  ++holds_;
  return S_OK;
}

HRESULT HostBag::UnlockBag() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (holds_ == 0) return E_FAIL;
  --holds_;
  mutex_.unlock();
  return S_OK;
}

HRESULT HostBag::ClearModified(PropertyTag tag, int32_t* marksRemain) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  HRESULT result = S_OK;
  if (values_.count(tag) == 0) {
    result = VQ_E_PROPERTY_NOT_FOUND;
  } else if (modified_.erase(tag) == 0) {
    result = S_FALSE;
  }
  if (marksRemain != nullptr) *marksRemain = modified_.empty() ? 0 : 1;
  return result;
}

HRESULT HostBag::MarkModified(PropertyTag tag) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (values_.count(tag) == 0) return VQ_E_PROPERTY_NOT_FOUND;
  try {
    modified_.insert(tag);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT HostTagEnumerator::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (IsUnknown(iid) || iid == IID_IvqSysEnumPropertyTag) {
    AddRef();
    *object = static_cast<IvqSysEnumPropertyTag*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

uint32_t HostTagEnumerator::AddRef() { return ++references_; }

uint32_t HostTagEnumerator::Release() {
  const uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT HostTagEnumerator::Next(uint32_t count, PropertyTag* tags, uint32_t* fetched) {
  if (tags == nullptr || (count != 1 && fetched == nullptr)) return E_POINTER;
  uint32_t delivered = 0;
  while (delivered < count && position_ < tags_.size()) tags[delivered++] = tags_[position_++];
  if (fetched != nullptr) *fetched = delivered;
  return delivered < count ? S_FALSE : S_OK;
}

HRESULT HostTagEnumerator::Skip(uint32_t count) {
  const size_t left = tags_.size() - position_;
  if (count > left) {
    position_ = tags_.size();
    return S_FALSE;
  }
  position_ += count;
  return S_OK;
}

HRESULT HostTagEnumerator::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT HostTagEnumerator::Clone(IvqSysEnumPropertyTag** clone) {
  if (clone == nullptr) return E_POINTER;
  *clone = nullptr;
  try {
    HostTagEnumerator* copy = Create(tags_);
    copy->position_ = position_;
    *clone = copy;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace visasys
