/*
 * Answers one program message at a time from a device definition. Handle runs the matchers in a
 * fixed order; each returns nullopt when the message is not its own, and the first Outcome ends
 * the search. Device-wide values are filled in by the constructor, channel values on first use. A
 * refused setter is only reported in its Outcome: registers and queues change when Record or Clear
 * is called, or when a query reads them.
 */
#include "tools/siminstr/DeviceState.h"

#include <algorithm>

#include "tools/siminstr/ScpiText.h"

namespace siminstr {

namespace {

// A full queue keeps its oldest entries; Record drops the new one.
constexpr size_t kMaxQueuedErrors = 100;

std::string Shown(const Value& value) { return FormatValue(value, FormatSpec{}); }

}  // namespace

// registers_ and queues_ run parallel to the definition's two lists, so index i means the same
// entry in both. Their sizes are set here and not changed afterwards.
DeviceState::DeviceState(const DeviceDefinition& definition)
    : definition_(definition), registers_(definition.error.registers.size(), 0), queues_(definition.error.queues.size()) {
  for (const PropertyDefinition& property : definition.properties) values_[property.name] = property.initial;
}

void DeviceState::Record(DeviceError error) {
  for (size_t i = 0; i < registers_.size(); ++i) {
    const StatusRegisterDefinition& reg = definition_.error.registers[i];
    // Bits accumulate until a read or Clear: a register at 4 that gets an error with bit 32 reads
    // 36.
    registers_[i] |= error == DeviceError::kCommand ? reg.commandError : reg.queryError;
  }
  for (size_t i = 0; i < queues_.size(); ++i) {
    const ErrorQueueDefinition& queue = definition_.error.queues[i];
    const std::optional<std::string>& entry = error == DeviceError::kCommand ? queue.commandError : queue.queryError;
    // A queue without an entry for this kind of error stays as it is.
    if (entry && queues_[i].size() < kMaxQueuedErrors) queues_[i].push_back(*entry);
  }
}

void DeviceState::Clear() {
  std::fill(registers_.begin(), registers_.end(), 0u);
  for (auto& queue : queues_) queue.clear();
}

// Returns a reference into the maps, so that Set can write through it. Map nodes do not move, so
// later insertions leave it valid.
Value& DeviceState::ValueOf(const PropertyDefinition& property, const ChannelGroup* group, const std::string& channel) {
  if (group == nullptr) return values_[property.name];
  Values& values = channelValues_[group->name][channel];
  // try_emplace inserts the initial value only when the channel has none yet, so a value set
  // earlier survives.
  return values.try_emplace(property.name, property.initial).first->second;
}

std::optional<std::string> DeviceState::ChannelOf(const ChannelGroup& group, bool named, const std::string& namedId) {
  std::string id = namedId;
  if (!group.canSelect) {
    const auto selected = values_.find("selected_channel");
    // Without a selected_channel property there is no channel to fall back on, so the group's
    // messages go unmatched.
    if (selected == values_.end()) return std::nullopt;
    id = Shown(selected->second);
  } else if (!named) {
    return std::nullopt;
  }
  // Checked before ValueOf is reached, so an unknown id creates no entry in channelValues_.
  if (std::find(group.ids.begin(), group.ids.end(), id) == group.ids.end()) return std::nullopt;
  return id;
}

// A refused text still counts as matched, which stops Handle from offering the message to later
// matchers.
std::optional<DeviceState::Outcome> DeviceState::Set(const PropertyDefinition& property, Value& value, const std::string& text) {
  Outcome outcome;
  outcome.matched = true;
  const std::optional<Value> given = ParseValue(text, property.type);
  if (!given || !WithinSpecs(property, *given)) {
    outcome.refusal = given ? Outcome::kOutOfSpecs : Outcome::kWrongType;
    outcome.refusalAnswer = property.setterError;
    outcome.note = "setter " + property.name + ": " + (given ? "outside its specs" : std::string("not a ") + ValueTypeName(property.type));
    return outcome;
  }
  // Assigned only after both the type and the specs check, so a refusal leaves the old value.
  value = *given;
  outcome.answer = property.setterResponse;
  outcome.note = "setter " + property.name + " = " + Shown(value);
  return outcome;
}

std::optional<DeviceState::Outcome> DeviceState::Properties(const std::vector<PropertyDefinition>& properties,
                                                            const ChannelGroup* group, const std::string& message, bool setters) {
  for (const PropertyDefinition& property : properties) {
    const std::optional<MessageTemplate>& query = setters ? property.setterQuery : property.getterQuery;
    std::string valueText, channelText;
    if (!query || !query->Match(message, &valueText, &channelText)) continue;
    std::string channel;
    if (group != nullptr) {
      const std::optional<std::string> id = ChannelOf(*group, query->hasChannel(), channelText);
      // The text fits but the channel is not in this group, so later properties and groups still
      // get their chance.
      if (!id) continue;
      channel = *id;
    }
    Value& value = ValueOf(property, group, channel);
    if (setters) return Set(property, value, valueText);
    Outcome outcome;
    outcome.matched = true;
    outcome.answer = property.getterResponse->Render(&value, channel);
    outcome.note = "getter " + property.name + (group != nullptr ? " of channel " + channel : std::string());
    return outcome;
  }
  return std::nullopt;
}

// Both sides are compared in upper case, so case does not matter here. A query shared by a
// register and a queue goes to the register.
std::optional<DeviceState::Outcome> DeviceState::Registers(const std::string& upper) {
  for (size_t i = 0; i < registers_.size(); ++i) {
    if (Upper(definition_.error.registers[i].query) != upper) continue;
    // The number is turned into text before the reset: a register at 36 answers "36", and the next
    // read answers "0".
    Outcome outcome{true, std::to_string(registers_[i]), Outcome::kNone, std::nullopt, "status register"};
    registers_[i] = 0;  // read and cleared
    return outcome;
  }
  for (size_t i = 0; i < queues_.size(); ++i) {
    if (Upper(definition_.error.queues[i].query) != upper) continue;
    Outcome outcome{true, definition_.error.queues[i].empty, Outcome::kNone, std::nullopt, "error queue"};
    // Entries leave oldest first, one per query; an empty queue gives the definition's own empty
    // answer.
    if (!queues_[i].empty()) {
      outcome.answer = queues_[i].front();
      queues_[i].pop_front();
    }
    return outcome;
  }
  return std::nullopt;
}

// The answer is fixed text, but the channel must still be one of the group's ids for the dialogue
// to match.
std::optional<DeviceState::Outcome> DeviceState::ChannelDialogues(const ChannelGroup& group, const std::string& message) {
  for (const ChannelDialogue& dialogue : group.dialogues) {
    std::string valueText, channelText;
    if (!dialogue.query.Match(message, &valueText, &channelText)) continue;
    const std::optional<std::string> id = ChannelOf(group, dialogue.query.hasChannel(), channelText);
    if (!id) continue;
    return Outcome{true, dialogue.response, Outcome::kNone, std::nullopt, "dialogue of channel " + *id};
  }
  return std::nullopt;
}

// The order decides when several entries fit one message: device-wide entries win over channel
// ones, and within each, getters win over setters.
DeviceState::Outcome DeviceState::Handle(const std::string& message) {
  if (auto got = Properties(definition_.properties, nullptr, message, false)) return *got;
  if (auto got = Registers(Upper(message))) return *got;
  if (auto got = Properties(definition_.properties, nullptr, message, true)) return *got;
  for (const ChannelGroup& group : definition_.channels) {
    if (auto got = ChannelDialogues(group, message)) return *got;
    if (auto got = Properties(group.properties, &group, message, false)) return *got;
    if (auto got = Properties(group.properties, &group, message, true)) return *got;
  }
  // matched stays false, which tells an unknown message from a setter that was taken but has no
  // answer.
  return Outcome{};
}

}  // namespace siminstr
