#include "host/client/ExportDocument.h"

#include <vector>

#include "host/client/Errors.h"
#include "host/client/ExpertItems.h"
#include "host/client/PropertyTags.h"
#include "host/client/ValueText.h"

namespace visasys {

namespace {

using json = nlohmann::ordered_json;

// A value whose type is the tag's own is written bare; any other with its type.
json ValueToJson(const Property& property) {
  const TagInfo* info = FindTag(property.tag);
  if (info != nullptr && info->type == property.type) return property.value;
  return json{{"type", TypeName(property.type)}, {"value", property.value}};
}

// The item's entry, or null when it has none of the export tags.
json ItemEntry(const Item& item, const std::vector<PropertyTag>& exportTags) {
  json properties = json::object();
  for (PropertyTag tag : exportTags) {
    if (const Property* property = item.Find(tag)) properties[TagName(tag)] = ValueToJson(*property);
  }
  if (properties.empty()) return nullptr;
  for (PropertyTag tag : {tags::InterfaceKind, tags::IsDevice}) {
    if (const Property* property = item.Find(tag)) properties[TagName(tag)] = ValueToJson(*property);
  }
  std::vector<PropertyTag> coded = exportTags;
  coded.push_back(tags::InterfaceKind);
  json entry{{"name", item.Name()}, {"properties", properties}};
  // The words beside the raw values, which are what import reads.
  if (json meanings = MeaningsJson(item, coded); !meanings.empty()) entry["text"] = meanings;
  return entry;
}

}  // namespace

json ExportDocument(Expert& expert) {
  ComPtr<IvqSysEnumPropertyTag> list;
  Check(expert.importExport()->GetExportTags(nullptr, list.Put()), "reading the export tags");
  const std::vector<PropertyTag> exportTags = ReadTags(list.get());
  json names = json::array();
  for (PropertyTag tag : exportTags) names.push_back(TagName(tag));
  json items = json::array();
  for (const Item& item : AllItems(expert)) {
    json entry = ItemEntry(item, exportTags);
    if (!entry.is_null()) items.push_back(std::move(entry));
  }
  const std::string version = ExpertVersion(expert);
  return json{{"expert", InternalName(expert)}, {"version", version}, {"exportTags", names}, {"items", items}};
}

}  // namespace visasys
