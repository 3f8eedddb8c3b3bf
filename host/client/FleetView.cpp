#include "host/client/FleetView.h"

#include "host/client/FleetTopics.h"
#include "rules/CaseRules.h"

namespace visasys {

namespace {

using json = nlohmann::ordered_json;

std::string TextOf(const json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool Holds(const std::string& text, const std::string& lowerNeedle) {
  return zu::rules::ToLowerAscii(text).find(lowerNeedle) != std::string::npos;
}

std::optional<json> ObjectOf(const std::string& payload) {
  json parsed = json::parse(payload, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

FleetItem ItemOf(const std::string& rack, const std::string& name, const json& payload) {
  FleetItem item;
  item.rack = rack;
  item.name = name;
  item.alias = TextOf(payload, "alias");
  item.kind = TextOf(payload, "kind");
  item.manufacturer = TextOf(payload, "manufacturer");
  item.model = TextOf(payload, "model");
  item.serialNumber = TextOf(payload, "serialNumber");
  const auto present = payload.find("present");
  item.present = present != payload.end() && present->is_boolean() && present->get<bool>();
  return item;
}

}  // namespace

FleetUpdate FleetView::Apply(const std::string& topic, const std::string& payload) {
  FleetUpdate update;
  const std::optional<FleetTopic> parsed = ParseFleetTopic(topic);
  if (!parsed) return update;
  update.rack = parsed->rack;
  if (parsed->kind == FleetTopic::Kind::kItem && payload.empty()) {
    auto rack = items_.find(parsed->rack);
    if (rack != items_.end()) rack->second.erase(parsed->name);
    update.kind = FleetUpdate::Kind::kItemGone;
    return update;
  }
  const std::optional<json> object = ObjectOf(payload);
  if (!object) return update;
  switch (parsed->kind) {
    case FleetTopic::Kind::kState: {
      FleetRack& rack = racks_[parsed->rack];
      rack.name = parsed->rack;
      rack.state = TextOf(*object, "state");
      rack.version = TextOf(*object, "version");
      rack.host = TextOf(*object, "host");
      update.kind = FleetUpdate::Kind::kState;
      break;
    }
    case FleetTopic::Kind::kItem:
      items_[parsed->rack][parsed->name] = ItemOf(parsed->rack, parsed->name, *object);
      update.kind = FleetUpdate::Kind::kItem;
      break;
    case FleetTopic::Kind::kEvents:
      update.kind = FleetUpdate::Kind::kEvent;
      update.event = *object;
      break;
  }
  return update;
}

std::vector<FleetRack> FleetView::Racks() const {
  std::map<std::string, FleetRack> all = racks_;
  // A rack whose items came without its state (a publisher of another layout) still counts.
  for (const auto& [name, items] : items_) {
    if (!items.empty() && all.count(name) == 0) all[name].name = name;
  }
  std::vector<FleetRack> racks;
  for (const auto& [name, rack] : all) racks.push_back(rack);
  return racks;
}

std::vector<FleetItem> FleetView::Items(const std::string& find) const {
  const std::string needle = zu::rules::ToLowerAscii(find);
  std::vector<FleetItem> items;
  for (const auto& [rack, byName] : items_) {
    for (const auto& [name, item] : byName) {
      if (!needle.empty() && !Holds(item.alias, needle) && !Holds(item.model, needle) &&
          !Holds(item.serialNumber, needle)) {
        continue;
      }
      items.push_back(item);
    }
  }
  return items;
}

bool FleetView::Online(const std::string& rack) const {
  const auto found = racks_.find(rack);
  return found != racks_.end() && found->second.state == "online";
}

json FleetJson(const FleetView& view, const std::string& find) {
  json racks = json::array();
  for (const FleetRack& rack : view.Racks()) {
    racks.push_back({{"rack", rack.name}, {"state", rack.state.empty() ? "unknown" : rack.state},
                     {"version", rack.version}, {"host", rack.host}});
  }
  json items = json::array();
  for (const FleetItem& item : view.Items(find)) {
    items.push_back({{"rack", item.rack}, {"online", view.Online(item.rack)}, {"name", item.name},
                     {"alias", item.alias}, {"kind", item.kind}, {"present", item.present},
                     {"manufacturer", item.manufacturer}, {"model", item.model},
                     {"serialNumber", item.serialNumber}});
  }
  return json{{"racks", racks}, {"items", items}};
}

}  // namespace visasys
