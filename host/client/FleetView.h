// FleetView: every rack and its instruments as the retained messages of the fleet's topics
// (FleetTopics.h) tell them, kept up to date message by message. Plain data; one thread at
// a time.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace visasys {

struct FleetItem {
  std::string rack, name, alias, kind, manufacturer, model, serialNumber;
  bool present = false;
};

struct FleetRack {
  std::string name;
  std::string state;  // "online", "offline", or "" when no state was seen
  std::string version, host;
};

// What one message was to the view.
struct FleetUpdate {
  enum class Kind { kIgnored, kState, kItem, kItemGone, kEvent };
  Kind kind = Kind::kIgnored;
  std::string rack;
  nlohmann::ordered_json event;  // kEvent: the event's payload
};

class FleetView {
 public:
  // A message of `topic`; an empty payload clears a retained item. A payload that is no JSON
  // object (or a topic outside the layout) is ignored.
  FleetUpdate Apply(const std::string& topic, const std::string& payload);

  // The racks in name order, and their items in rack and name order; with `find`, only the
  // items whose alias, model or serial number holds it (letters compared case-blind).
  std::vector<FleetRack> Racks() const;
  std::vector<FleetItem> Items(const std::string& find = "") const;
  bool Online(const std::string& rack) const;

 private:
  std::map<std::string, FleetRack> racks_;
  std::map<std::string, std::map<std::string, FleetItem>> items_;  // rack -> name -> item
};

// {"racks": [{"rack", "state", "version", "host"}], "items": [{"rack", "online", "name",
// "alias", "kind", "present", "manufacturer", "model", "serialNumber"}]}
nlohmann::ordered_json FleetJson(const FleetView& view, const std::string& find);

}  // namespace visasys
