// Items as the host sees them: the properties of a bag read out into plain values, the sink
// that collects the bags of EnumerateItems, and the sink that receives change notices.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/client/ComPtr.h"
#include "zuvisa/Sinks.h"

namespace visasys {

struct Property {
  PropertyTag tag = 0;
  int32_t type = 0;
  nlohmann::ordered_json value;  // number, bool, string; GUIDs and timestamps as text
};

// A property of the host's own making: a text, or an unsigned number.
Property TextProperty(PropertyTag tag, const std::string& value);
Property ULongProperty(PropertyTag tag, uint32_t value);

struct Item {
  std::vector<Property> properties;  // ascending by tag

  const Property* Find(PropertyTag tag) const;
  std::string Text(PropertyTag tag) const;           // "" when missing or not a string
  std::optional<int64_t> Integer(PropertyTag tag) const;  // bool, long or ulong
  std::string Name() const;                          // TagResourceName
  std::string KindName() const;                      // "GPIB", "PXI backplane", ...
  bool Present() const;
};

// Reads every property of `bag`. Throws HostError when the bag fails a read.
Item ReadItem(IvqSysPropertyBag* bag, const std::string& what);
// Reads only the `wanted` properties the bag has (any order; the item keeps ascending tags).
Item ReadItemTags(IvqSysPropertyBag* bag, const std::string& what, std::vector<PropertyTag> wanted);

// Reads all names of a string enumerator (the enumerator is borrowed).
std::vector<std::string> ReadNames(IvqSysEnumStringList* names);
// Reads all tags of a tag enumerator (borrowed).
std::vector<PropertyTag> ReadTags(IvqSysEnumPropertyTag* tags);

// The item sink of EnumerateItems: keeps each bag (the expert may still complete a bag it has
// already handed over) so the items are read after the call returns.
class ItemCollector final : public ItemSink {
 public:
  static ItemCollector* Create() { return new ItemCollector(); }
  HRESULT QueryInterface(const IID& iid, void** object) override;
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override;
  HRESULT AddItem(IvqSysPropertyBag4* item) override;

  std::vector<ComPtr<IvqSysPropertyBag4>> TakeBags();

 private:
  ItemCollector() = default;
  ~ItemCollector() = default;
  std::atomic<uint32_t> references_{1};
  std::mutex mutex_;
  std::vector<ComPtr<IvqSysPropertyBag4>> bags_;
};

// The change sink of `watch`: hands each notice (kind and names) to a callback, on whatever
// thread the expert delivers it. Notices are serialised by the sink.
class ChangeListener final : public ItemChangeSink {
 public:
  using Callback = std::function<void(int32_t kind, const std::vector<std::string>& names)>;
  static ChangeListener* Create(Callback callback) { return new ChangeListener(std::move(callback)); }
  HRESULT QueryInterface(const IID& iid, void** object) override;
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override;
  HRESULT OnItemsChange(IvqSysExpert2* expert, int32_t kind, IvqSysEnumStringList* names) override;

 private:
  explicit ChangeListener(Callback callback) : callback_(std::move(callback)) {}
  ~ChangeListener() = default;
  std::atomic<uint32_t> references_{1};
  std::mutex mutex_;
  Callback callback_;
};

}  // namespace visasys
