#include "host/client/ExpertItems.h"

#include <algorithm>

#include "host/client/Errors.h"
#include "host/client/PropertyTags.h"
#include "host/client/Text.h"
#include "rules/CaseRules.h"

namespace visasys {

namespace {

// The bag of the item `name` names.
ComPtr<IvqSysPropertyBag4> ItemBag(Expert& expert, const std::string& name) {
  ComPtr<IvqSysPropertyBag4> bag;
  const HRESULT result = expert.primary()->GetItem(Widen(name).c_str(), bag.Put());
  if (result == VQ_E_RESOURCE_NOT_ACCESSIBLE) {
    throw HostError(kExitNoItem, "no item named '" + name + "'", result,
                    "see 'visasys list' for the names and aliases");
  }
  Check(result, "reading item '" + name + "'");
  if (!bag) throw HostError(kExitRefused, "reading item '" + name + "'", E_POINTER, "no bag came back");
  return bag;
}

// An item without a resource name of its own is known by the name it was asked for.
Item Named(Item item, const std::string& name) {
  if (!item.Name().empty()) return item;
  item.properties.push_back(TextProperty(tags::ResourceName, name));
  return item;
}

}  // namespace

Item GetItem(Expert& expert, const std::string& name) {
  return Named(ReadItem(ItemBag(expert, name).get(), "reading item '" + name + "'"), name);
}

Item GetItemTags(Expert& expert, const std::string& name, const std::vector<PropertyTag>& wanted) {
  std::vector<PropertyTag> tagsToRead = wanted;
  tagsToRead.push_back(tags::ResourceName);
  return Named(ReadItemTags(ItemBag(expert, name).get(), "reading item '" + name + "'", tagsToRead), name);
}

std::string ResourceNameOf(Expert& expert, const std::string& name) {
  return GetItemTags(expert, name, {}).Name();
}

ShownItem ShowItem(Expert& expert, const std::string& name) {
  ShownItem shown{GetItem(expert, name), {}};
  shown.name = expert.CanonicalName(shown.item.Name());
  if (shown.name.empty()) shown.name = shown.item.Name();
  return shown;
}

std::vector<Item> AllItems(Expert& expert) {
  ComPtr<ItemCollector> collector(ItemCollector::Create());
  Check(expert.primary()->EnumerateItems(collector.get()), "listing the items");
  std::vector<ComPtr<IvqSysPropertyBag4>> bags = collector->TakeBags();
  std::vector<Item> items;
  items.reserve(bags.size());
  // Each bag goes as soon as it is read, so that a long list never holds bags and items both.
  for (auto& bag : bags) {
    items.push_back(ReadItem(bag.get(), "listing the items"));
    bag.Reset();
  }
  // The expert's order of the names it lists (LessNoCaseWide, as its name set orders them);
  // the items only the cache file knows, which it puts last, go in their places. Each name is
  // read and widened once, not per comparison: a list may hold 100,000 items.
  std::vector<std::pair<std::wstring, size_t>> keys;
  keys.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) keys.emplace_back(Widen(items[i].Name()), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    return zu::rules::LessNoCaseWide()(a.first, b.first);
  });
  std::vector<Item> ordered;
  ordered.reserve(items.size());
  for (const auto& key : keys) ordered.push_back(std::move(items[key.second]));
  return ordered;
}

std::string InternalName(Expert& expert) {
  CzuBStr name;
  Check(expert.primary()->GetInternalName(&name), "reading the expert's internal name");
  return Narrow(name);
}

std::string ExpertVersion(Expert& expert) {
  CzuBStr version;
  expert.primary()->GetVersion(&version);
  return Narrow(version);
}

}  // namespace visasys
