// FleetTopics: the one layout of the topics under which `visasys publish` tells a broker of
// its rack and `visasys fleet` reads every rack back, and the payloads of each. Pure
// functions, safe on any thread; shared by both commands so they cannot disagree.
//
// Layout (version 1 of it; a change of its shape gets a new version level):
//   zu-visa/v1/RACK/state         retained {"state": "online"|"offline", "version", "host"}
//   zu-visa/v1/RACK/items/NAME    retained: the item (ItemPayload); empty when it left
//   zu-visa/v1/RACK/events        not retained: each change of the rack's change feed
// RACK is checked (RackNameProblem), never escaped; NAME is the resource name escaped by
// EscapeTopicLevel, so no name can add a level or a wildcard.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/client/ChangeEvent.h"
#include "host/client/Items.h"

namespace visasys {

inline constexpr const char* kFleetRoot = "zu-visa/v1";
inline constexpr size_t kMaxRackNameBytes = 64;

// Percent-encoding of one topic level: '%', '/', '+', '#', and every byte below 0x20 and
// 0x7F become "%XX" (upper-case hex); every other byte (UTF-8 included) stays as it is.
std::string EscapeTopicLevel(const std::string& text);
// The inverse; nothing for a level that no escape gives ('%' without two hex digits, or a
// byte that should have been escaped).
std::optional<std::string> UnescapeTopicLevel(const std::string& level);

// Why `rack` cannot be a rack's name ("" when it can): empty, longer than kMaxRackNameBytes,
// holding '/', '+', '#', a control character, or no UTF-8.
std::string RackNameProblem(const std::string& rack);

std::string StateTopic(const std::string& rack);
std::string ItemTopic(const std::string& rack, const std::string& name);
std::string EventsTopic(const std::string& rack);
// The subscriptions of a reader of every rack.
std::string AllStatesTopic();
std::string AllItemsTopic();
std::string AllEventsTopic();

struct FleetTopic {
  enum class Kind { kState, kItem, kEvents };
  Kind kind = Kind::kState;
  std::string rack;
  std::string name;  // kItem: the resource name, unescaped
};
// Nothing for a topic outside the layout.
std::optional<FleetTopic> ParseFleetTopic(const std::string& topic);

// The item as `visasys --json show NAME` prints it ({"name", "properties"}) with the row of
// `list` beside it: "alias", "kind", "present", "manufacturer", "model", "serialNumber".
nlohmann::ordered_json ItemPayload(const Item& item);
nlohmann::ordered_json StatePayload(bool online, const std::string& version, const std::string& host);
// The event as `watch --json` prints it, with "source" ("notice", "file", "edit").
nlohmann::ordered_json EventPayload(const ChangeEvent& event);

}  // namespace visasys
