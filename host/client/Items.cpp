/*
 * Reads the expert's property bags into plain Items and receives what the expert sends through two
 * reference-counted sinks. ReadItem walks all tags of a bag and ReadItemTags a chosen few; both
 * ask for a property's type first and then call the getter that fits it. A failed read becomes a
 * HostError naming the item and the tag. ItemCollector just keeps the bags, to be read once
 * EnumerateItems has returned, while ChangeListener reads the names out at once and calls back
 * under its lock. Inside AddItem and OnItemsChange errors turn into HRESULTs, because the caller
 * there is the plug-in.
 */
#include "host/client/Items.h"

#include <algorithm>

#include "host/client/Errors.h"
#include "host/client/PropertyTags.h"
#include "host/client/Text.h"
#include "host/client/ValueText.h"
#include "zuvisa/InterfaceIds.h"

namespace visasys {

namespace {

// Two ids count as IUnknown here, so both sinks answer either one with the same pointer.
bool IsUnknown(const IID& iid) { return iid == IID_IUnknown || iid == IID_IUnknownAlternate; }

// Checks the read of one tag. The message is built only for a failure: a bag is read tag by
// tag, and a message made for every read was most of a listing's allocations.
void CheckRead(HRESULT result, const std::string& what, const char* reading, PropertyTag tag) {
  if (FAILED(result)) Check(result, what + reading + TagName(tag));
}

// The type the bag reported picks the getter. A type without a case gives a JSON null instead of
// an error, so one odd property does not cost the whole item.
nlohmann::ordered_json ReadValue(IvqSysPropertyBag* bag, PropertyTag tag, int32_t type,
                         const std::string& what) {
  constexpr const char* context = ": reading ";
  switch (type) {
    case vqSysPropertyTypeBool: {
      int32_t value = 0;
      CheckRead(bag->GetBool(tag, &value), what, context, tag);
      // The bag's flag is an int32_t, and whatever is not zero reads as true.
      return value != 0;
    }
    case vqSysPropertyTypeLong: {
      int32_t value = 0;
      CheckRead(bag->GetLong(tag, &value), what, context, tag);
      return value;
    }
    case vqSysPropertyTypeULong: {
      uint32_t value = 0;
      CheckRead(bag->GetULong(tag, &value), what, context, tag);
      return value;
    }
    case vqSysPropertyTypeDouble: {
      double value = 0;
      CheckRead(bag->GetDouble(tag, &value), what, context, tag);
      return value;
    }
    case vqSysPropertyTypeGuid: {
      GUID value{};
      CheckRead(bag->GetGuid(tag, &value), what, context, tag);
      return GuidText(value);
    }
    case vqSysPropertyTypeString: {
      CzuBStr value;
      CheckRead(bag->GetString(tag, &value), what, context, tag);
      return Narrow(value);
    }
    case vqSysPropertyTypeTimestamp: {
      ComPtr<IvqSysPropertyBag2> bag2;
      vqSysAttrTimestampUTC value{};
      // Timestamps need the newer bag interface. A bag that lacks it gives null, whereas a
      // GetTimestamp that fails still throws.
      if (SUCCEEDED(QueryInto(bag, IID_IvqSysPropertyBag2, &bag2))) {
        CheckRead(bag2->GetTimestamp(tag, &value), what, context, tag);
        return TimestampText(value);
      }
      return nullptr;
    }
    default:
      return nullptr;
  }
}

}  // namespace

// The pointer leads into `properties`: it is null for a missing tag and goes stale when the vector
// changes.
const Property* Item::Find(PropertyTag tag) const {
  for (const Property& property : properties) {
    if (property.tag == tag) return &property;
  }
  return nullptr;
}

std::string Item::Text(PropertyTag tag) const {
  const Property* property = Find(tag);
  // The string test comes first because the JSON library throws when a value of another type is
  // fetched as a string.
  return property != nullptr && property->value.is_string() ? property->value.get<std::string>()
                                                            : std::string();
}

// Unsigned values pass the integer test too, and int64_t holds the full uint32_t range, so
// 4294967295 stays positive. A double, a string or a null gives nullopt, the same as a missing
// tag.
std::optional<int64_t> Item::Integer(PropertyTag tag) const {
  const Property* property = Find(tag);
  if (property == nullptr) return std::nullopt;
  if (property->value.is_boolean()) return property->value.get<bool>() ? 1 : 0;
  if (property->value.is_number_integer()) return property->value.get<int64_t>();
  return std::nullopt;
}

std::string Item::Name() const { return Text(tags::ResourceName); }

std::string Item::KindName() const {
  // The backplane flag decides before the interface kind is looked at. A missing kind is looked up
  // as -1, and a kind without a word ends as plain "backplane", or as "?" for an interface.
  if (Integer(tags::IsBackplane).value_or(0) != 0) {
    const std::optional<std::string> kind = ValueWord(tags::BackplaneKind, Integer(tags::BackplaneKind).value_or(-1));
    return kind ? *kind + " backplane" : "backplane";
  }
  return ValueWord(tags::InterfaceKind, Integer(tags::InterfaceKind).value_or(-1)).value_or("?");
}

bool Item::Present() const { return Integer(tags::Present).value_or(0) != 0; }

std::vector<PropertyTag> ReadTags(IvqSysEnumPropertyTag* tags) {
  std::vector<PropertyTag> out;
  if (tags == nullptr) return out;
  PropertyTag chunk[32];
  for (;;) {
    uint32_t fetched = 0;
    const HRESULT result = tags->Next(32, chunk, &fetched);
    Check(result, "reading a list of property tags");
    // The tags are kept before the result is looked at, since the last batch may come with
    // S_FALSE: of 40 tags, 32 arrive with S_OK and 8 with S_FALSE. Stopping on an empty batch
    // keeps an enumerator that goes on answering S_OK from looping forever.
    out.insert(out.end(), chunk, chunk + fetched);
    if (result != S_OK || fetched == 0) break;
  }
  return out;
}

std::vector<std::string> ReadNames(IvqSysEnumStringList* names) {
  std::vector<std::string> out;
  if (names == nullptr) return out;
  for (;;) {
    CzuBStr name;
    uint32_t fetched = 0;
    const HRESULT result = names->Next(1, &name, &fetched);
    Check(result, "reading a list of item names");
    // The count, not the result, tells whether there is a name: one delivered with S_FALSE is
    // still added before the loop ends.
    if (fetched == 0) break;
    out.push_back(Narrow(name));
    if (result != S_OK) break;
  }
  return out;
}

namespace {

Property ReadProperty(IvqSysPropertyBag* bag, PropertyTag tag, const std::string& what) {
  Property property;
  property.tag = tag;
  CheckRead(bag->GetType(tag, &property.type), what, ": type of ", tag);
  property.value = ReadValue(bag, tag, property.type, what);
  return property;
}

}  // namespace

Property TextProperty(PropertyTag tag, const std::string& value) {
  return Property{tag, vqSysPropertyTypeString, value};
}

Property ULongProperty(PropertyTag tag, uint32_t value) { return Property{tag, vqSysPropertyTypeULong, value}; }

Item ReadItem(IvqSysPropertyBag* bag, const std::string& what) {
  ComPtr<IvqSysEnumPropertyTag> list;
  const HRESULT listed = bag->GetTags(list.Put());
  if (FAILED(listed)) Check(listed, what + ": listing the properties");
  Item item;
  // Nothing is sorted here: the ascending order that Item states is the order in which the bag
  // lists its tags.
  const std::vector<PropertyTag> tags = ReadTags(list.get());
  item.properties.reserve(tags.size());
  for (PropertyTag tag : tags) item.properties.push_back(ReadProperty(bag, tag, what));
  return item;
}

HRESULT ItemCollector::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!IsUnknown(iid)) return E_NOINTERFACE;
  // The caller gets a reference of its own, to be given back with Release.
  AddRef();
  *object = static_cast<ItemSink*>(this);
  return S_OK;
}

uint32_t ItemCollector::Release() {
  // The new count goes into a local because the member is gone after `delete this`. The atomic
  // decrement lets just one thread see zero.
  const uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

// The bag is stored unread, with a reference that outlasts the call. Running out of memory is
// reported as a result, since no C++ exception may cross into the expert.
HRESULT ItemCollector::AddItem(IvqSysPropertyBag4* item) {
  if (item == nullptr) return E_POINTER;
  try {
    std::lock_guard<std::mutex> hold(mutex_);
    item->AddRef();
    bags_.emplace_back(item);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

std::vector<ComPtr<IvqSysPropertyBag4>> ItemCollector::TakeBags() {
  std::lock_guard<std::mutex> hold(mutex_);
  // Moving the vector out leaves the collector empty, so a second call returns just what was added
  // since. The lock is held until the result has been built.
  return std::move(bags_);
}

HRESULT ChangeListener::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!IsUnknown(iid)) return E_NOINTERFACE;
  AddRef();
  *object = static_cast<ItemChangeSink*>(this);
  return S_OK;
}

uint32_t ChangeListener::Release() {
  const uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT ChangeListener::OnItemsChange(IvqSysExpert2*, int32_t kind, IvqSysEnumStringList* names) {
  // Nothing may escape into the plug-in's thread.
  try {
    const std::vector<std::string> list = ReadNames(names);
    // The names are read before the lock is taken, and the callback runs while it is held. That
    // keeps notices one at a time, but a callback that led to another notice on the same thread
    // would block on itself.
    std::lock_guard<std::mutex> hold(mutex_);
    callback_(kind, list);
  } catch (const HostError& error) {
    return error.hasCode() ? error.code() : E_FAIL;
  } catch (const std::bad_alloc&) {
    // This handler must stay ahead of the one for std::exception, the base of bad_alloc, or memory
    // failures would come back as E_FAIL.
    return E_OUTOFMEMORY;
  } catch (const std::exception&) {
    return E_FAIL;
  }
  return S_OK;
}

Item ReadItemTags(IvqSysPropertyBag* bag, const std::string& what, std::vector<PropertyTag> wanted) {
  // Sorting gives the item its ascending order and puts equal tags side by side for `unique`: 30,
  // 10, 30 is read as 10, 30.
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  Item item;
  for (PropertyTag tag : wanted) {
    const HRESULT has = bag->HasTag(tag);
    CheckRead(has, what, ": looking for ", tag);
    // A success other than S_OK means the bag lacks the tag; it is left out of the item without an
    // error.
    if (has == S_OK) item.properties.push_back(ReadProperty(bag, tag, what));
  }
  return item;
}

}  // namespace visasys
