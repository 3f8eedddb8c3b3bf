/*
 * Builds and parses the MQTT topics under kFleetRoot and makes the JSON payloads for them. A topic
 * is the root, a rack name, and then state, events or items/ with an item name. The rack goes in
 * raw, so RackNameProblem decides what it may hold, while item names are escaped to stay within
 * one level. ParseFleetTopic reverses the builders and returns nothing for a topic that breaks
 * these rules. The builders do not check the rack, which lets the subscription filters pass '+' in
 * its place.
 */
#include "host/client/FleetTopics.h"

#include <algorithm>

#include "host/client/ResultJson.h"
#include "host/client/ValueText.h"

namespace visasys {

namespace {

using json = nlohmann::ordered_json;

// '%' is included because it starts an escape; bytes from 0x80 up pass, so UTF-8 names keep their
// characters.
bool MustEscape(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F || byte == '%' || byte == '/' || byte == '+' || byte == '#';
}

int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

// Well-formed UTF-8 (no overlong forms, no surrogates), as MQTT requires of a topic.
bool IsUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // The length check keeps the loop below inside the text; the leads 0xC0 and 0xC1 could only
    // give overlong ASCII.
    if (length == 0 || i + length > text.size() || (length == 2 && lead < 0xC2)) return false;
    // For E2 82 AC the mask leaves 0x2, and the two continuation bytes make it 0x82, then 0x20AC.
    uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    if ((length == 3 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) ||
        (length == 4 && (point < 0x10000 || point > 0x10FFFF))) {
      return false;
    }
    i += length;
  }
  return true;
}

std::string RackTopic(const std::string& rack, const char* leaf) { return std::string(kFleetRoot) + "/" + rack + "/" + leaf; }

}  // namespace

std::string EscapeTopicLevel(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string level;
  level.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!MustEscape(byte)) {
      level += c;
      continue;
    }
    // '/' (0x2F) becomes %2F.
    level += '%';
    level += kHex[byte >> 4];
    level += kHex[byte & 0xF];
  }
  return level;
}

std::optional<std::string> UnescapeTopicLevel(const std::string& level) {
  std::string text;
  text.reserve(level.size());
  size_t from = 0;
  // Copies the run up to each '%', then the byte its two digits give.
  for (size_t escape = level.find('%'); from <= level.size(); escape = level.find('%', from)) {
    const std::string run = level.substr(from, escape == std::string::npos ? std::string::npos : escape - from);
    // EscapeTopicLevel leaves no such byte raw, so a level holding one is malformed.
    if (std::any_of(run.begin(), run.end(), [](char c) { return MustEscape(static_cast<unsigned char>(c)); })) {
      return std::nullopt;
    }
    text += run;
    if (escape == std::string::npos) break;
    // A digit beyond the end counts as -1, so "a%2" is refused.
    const int high = escape + 1 < level.size() ? HexValue(level[escape + 1]) : -1;
    const int low = escape + 2 < level.size() ? HexValue(level[escape + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    text += static_cast<char>(high << 4 | low);
    // Both digits exist here, so this is at most level.size(), where substr still gives an empty
    // run and the break above ends the loop.
    from = escape + 3;
  }
  return text;
}

std::string RackNameProblem(const std::string& rack) {
  if (rack.empty()) return "a rack's name may not be empty";
  if (rack.size() > kMaxRackNameBytes) {
    return "a rack's name may be " + std::to_string(kMaxRackNameBytes) + " bytes long at most";
  }
  for (const char c : rack) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '/' || byte == '+' || byte == '#') return "a rack's name may hold no '/', '+' or '#'";
    if (byte < 0x20 || byte == 0x7F) return "a rack's name may hold no control character";
  }
  if (!IsUtf8(rack)) return "a rack's name must be UTF-8 text";
  return "";
}

std::string StateTopic(const std::string& rack) { return RackTopic(rack, "state"); }
std::string ItemTopic(const std::string& rack, const std::string& name) {
  return RackTopic(rack, "items/") + EscapeTopicLevel(name);
}
std::string EventsTopic(const std::string& rack) { return RackTopic(rack, "events"); }
std::string AllStatesTopic() { return StateTopic("+"); }
// Not built with ItemTopic, which would escape the '+' to %2B and lose the wildcard.
std::string AllItemsTopic() { return RackTopic("+", "items/+"); }
std::string AllEventsTopic() { return EventsTopic("+"); }

std::optional<FleetTopic> ParseFleetTopic(const std::string& topic) {
  const std::string root = std::string(kFleetRoot) + "/";
  if (topic.compare(0, root.size(), root) != 0) return std::nullopt;
  const size_t rackEnd = topic.find('/', root.size());
  if (rackEnd == std::string::npos) return std::nullopt;
  FleetTopic parsed;
  parsed.rack = topic.substr(root.size(), rackEnd - root.size());
  // This also refuses an empty rack and the '+' of a subscription filter.
  if (!RackNameProblem(parsed.rack).empty()) return std::nullopt;
  const std::string rest = topic.substr(rackEnd + 1);
  if (rest == "state") {
    parsed.kind = FleetTopic::Kind::kState;
  } else if (rest == "events") {
    parsed.kind = FleetTopic::Kind::kEvents;
  } else if (rest.compare(0, 6, "items/") == 0 && rest.find('/', 6) == std::string::npos && rest.size() > 6) {
    // The search for a further '/' ran on the escaped text, so items/a%2Fb passes as one level and
    // names a/b.
    std::optional<std::string> name = UnescapeTopicLevel(rest.substr(6));
    if (!name || name->empty()) return std::nullopt;
    parsed.kind = FleetTopic::Kind::kItem;
    parsed.name = std::move(*name);
  } else {
    return std::nullopt;
  }
  return parsed;
}

json ItemPayload(const Item& item) {
  json payload = ItemJson(item, item.Name());
  const json row = ItemSummaryJson(item);
  for (const char* key : {"alias", "kind", "present", "manufacturer", "model", "serialNumber"}) {
    // The row is const, so a lookup cannot add a missing key: ItemSummaryJson has to supply each
    // of these.
    payload[key] = row[key];
  }
  return payload;
}

json StatePayload(bool online, const std::string& version, const std::string& host) {
  return json{{"state", online ? "online" : "offline"}, {"version", version}, {"host", host}};
}

json EventPayload(const ChangeEvent& event) {
  json payload{{"source", SourceWord(event.source)}};
  // Held in a variable because items() only refers to the document, which must outlive the loop.
  const json fields = ChangeEventJson(event);
  for (const auto& [key, value] : fields.items()) payload[key] = value;
  return payload;
}

}  // namespace visasys
