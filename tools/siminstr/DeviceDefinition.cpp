#include "tools/siminstr/DeviceDefinition.h"

#include <set>
#include <stdexcept>

#include "tools/siminstr/YamlReading.h"

namespace siminstr {

namespace {

constexpr size_t kMaxBlockBytes = 64u << 20;

// Calls visit(key, value) for each entry of a mapping; refuses keys outside allowed.
template <typename Visit>
void ForEachKey(const YAML::Node& node, const std::string& what, const std::set<std::string>& allowed, Visit visit) {
  if (!node.IsMap()) Refuse(node, what + " must be a mapping");
  for (const auto& item : node) {
    const std::string key = KeyText(item.first);
    if (allowed.count(key) == 0) Refuse(item.first, "unknown key " + key + " in " + what);
    visit(key, item.second);
  }
}

MessageTemplate TemplateOf(const YAML::Node& node, const std::string& what, bool channel) {
  try {
    return MessageTemplate::Parse(Text(node, what), channel);
  } catch (const std::invalid_argument& e) {
    Refuse(node, what + " \"" + node.as<std::string>() + "\": " + e.what());
  }
}

// pyvisa-sim writes terminations as YAML escapes or as the two characters \r, \n.
std::string Unescaped(std::string text) {
  for (const auto& [escape, character] : {std::pair<std::string, char>{"\\r", '\r'}, {"\\n", '\n'}}) {
    for (size_t at = text.find(escape); at != std::string::npos; at = text.find(escape, at + 1)) {
      text.replace(at, 2, 1, character);
    }
  }
  return text;
}

std::map<std::string, Termination> EomOf(const YAML::Node& node) {
  static const std::set<std::string> kInterfaces = {"ASRL", "USB", "TCPIP", "GPIB", "VXI", "PXI", "GPIB-VXI"};
  static const std::set<std::string> kClasses = {"INSTR", "SOCKET", "RAW", "INTFC", "BACKPLANE", "SERVANT"};
  std::map<std::string, Termination> result;
  if (!node.IsMap()) Refuse(node, "eom must be a mapping of \"INTERFACE CLASS\" to {q, r}");
  for (const auto& item : node) {
    const std::string kind = KeyText(item.first);
    const size_t blank = kind.find(' ');
    if (blank == std::string::npos || kInterfaces.count(kind.substr(0, blank)) == 0 ||
        kClasses.count(kind.substr(blank + 1)) == 0) {
      Refuse(item.first, "eom: \"" + kind + "\" is not an interface type and resource class such as \"TCPIP SOCKET\"");
    }
    Termination termination;
    ForEachKey(item.second, "eom " + kind, {"q", "r"}, [&](const std::string& key, const YAML::Node& value) {
      const std::string text = Unescaped(Text(value, key));
      if (text.empty() || text.back() != '\n') {
        Refuse(value, "eom " + kind + " " + key + ": a termination must end in a newline (\\n or \\r\\n)");
      }
      (key == "q" ? termination.query : termination.response) = text;
    });
    result[kind] = termination;
  }
  return result;
}

ValueType TypeOf(const YAML::Node& node) {
  const std::string text = Text(node, "type");
  if (text == "int") return ValueType::kInt;
  if (text == "float") return ValueType::kFloat;
  if (text == "str") return ValueType::kStr;
  Refuse(node, "type must be int, float or str, not \"" + text + "\"");
}

Value ValueOf(const YAML::Node& node, const std::string& what, ValueType type) {
  const std::optional<Value> value = ParseValue(Text(node, what), type);
  if (!value) Refuse(node, what + " \"" + node.as<std::string>() + "\" is not a " + ValueTypeName(type));
  return *value;
}

// The type a property has: its specs' type, else what its getter's format writes.
ValueType InferredType(const YAML::Node& property) {
  if (property["specs"] && property["specs"].IsMap() && property["specs"]["type"]) return TypeOf(property["specs"]["type"]);
  const YAML::Node getter = property["getter"];
  if (getter && getter.IsMap() && getter["r"] && getter["r"].IsScalar()) {
    try {
      const MessageTemplate response = MessageTemplate::Parse(getter["r"].as<std::string>(), false);
      if (response.hasValue() && response.valueSpec().type == 'd') return ValueType::kInt;
      if (response.hasValue() && std::string("fFeEgG").find(response.valueSpec().type) != std::string::npos &&
          response.valueSpec().type != 0) {
        return ValueType::kFloat;
      }
    } catch (const std::invalid_argument&) {
      // Refused with its line when the getter is read.
    }
  }
  return ValueType::kStr;
}

PropertySpecs SpecsOf(const YAML::Node& node, ValueType type) {
  PropertySpecs specs;
  ForEachKey(node, "specs", {"min", "max", "type", "valid"}, [&](const std::string& key, const YAML::Node& value) {
    if (key == "type") return;
    if (key == "valid") {
      if (!value.IsSequence()) Refuse(value, "valid must be a list of values");
      for (const YAML::Node& entry : value) specs.valid.push_back(ValueOf(entry, "a valid value", type));
      return;
    }
    if (type == ValueType::kStr) Refuse(value, key + " applies to int and float properties");
    (key == "min" ? specs.min : specs.max) = ValueOf(value, key, ValueType::kFloat).real;
  });
  return specs;
}

void ReadGetter(const YAML::Node& node, bool channel, PropertyDefinition* property) {
  ForEachKey(node, "getter", {"q", "r"}, [&](const std::string& key, const YAML::Node& value) {
    MessageTemplate text = TemplateOf(value, "getter " + key, channel && key == "q");
    if (key == "q" && text.hasValue()) Refuse(value, "getter q cannot hold a value field");
    if (key == "r" && text.hasValue() && !FormatAccepts(text.valueSpec(), property->type)) {
      Refuse(value, "getter r \"" + text.source() + "\" cannot format the " + ValueTypeName(property->type) +
                        " property " + property->name);
    }
    (key == "q" ? property->getterQuery : property->getterResponse) = std::move(text);
  });
  if (!property->getterQuery) Refuse(node, "a getter needs its query q");
  if (!property->getterResponse) property->getterResponse = MessageTemplate::Parse("{}", false);
}

void ReadSetter(const YAML::Node& node, bool channel, PropertyDefinition* property) {
  ForEachKey(node, "setter", {"q", "r", "e"}, [&](const std::string& key, const YAML::Node& value) {
    if (key == "q") {
      property->setterQuery = TemplateOf(value, "setter q", channel);
      if (!property->setterQuery->hasValue()) Refuse(value, "setter q needs a value field such as {} or {:d}");
    } else {
      (key == "r" ? property->setterResponse : property->setterError) = Text(value, key);
    }
  });
  if (!property->setterQuery) Refuse(node, "a setter needs its query q");
}

PropertyDefinition PropertyOf(const std::string& name, const YAML::Node& node, bool channel) {
  PropertyDefinition property;
  property.name = name;
  property.type = InferredType(node);
  YAML::Node initial;
  bool hasInitial = false;
  ForEachKey(node, "property " + name, {"default", "getter", "setter", "specs"},
             [&](const std::string& key, const YAML::Node& value) {
               if (key == "default") initial = value, hasInitial = true;
               else if (key == "getter") ReadGetter(value, channel, &property);
               else if (key == "setter") ReadSetter(value, channel, &property);
               else property.specs = SpecsOf(value, property.type);
             });
  if (hasInitial) {
    property.initial = ValueOf(initial, "default", property.type);
    if (!WithinSpecs(property, property.initial)) Refuse(initial, "the default of " + name + " is outside its specs");
  } else if (property.type != ValueType::kStr) {
    Refuse(node, "the " + std::string(ValueTypeName(property.type)) + " property " + name + " needs a default");
  }
  return property;
}

std::optional<std::string> ResponseOf(const YAML::Node& node) {
  const std::string text = Text(node, "r");
  if (text == "null_response") return std::nullopt;
  return text;
}

// Each entry of a list read by read(entry).
template <typename T, typename Read>
std::vector<T> ListOf(const YAML::Node& node, const std::string& what, Read read) {
  if (!node.IsSequence()) Refuse(node, what);
  std::vector<T> result;
  for (const YAML::Node& entry : node) result.push_back(read(entry));
  return result;
}

StatusRegisterDefinition RegisterOf(const YAML::Node& entry) {
  StatusRegisterDefinition reg;
  ForEachKey(entry, "a status register", {"q", "command_error", "query_error"},
             [&](const std::string& key, const YAML::Node& value) {
               if (key == "q") reg.query = Text(value, key);
               else (key == "command_error" ? reg.commandError : reg.queryError) = static_cast<unsigned>(Number(value, key, 0xFFFF));
             });
  if (reg.query.empty()) Refuse(entry, "a status register needs its query q");
  return reg;
}

ErrorQueueDefinition QueueOf(const YAML::Node& entry) {
  ErrorQueueDefinition queue;
  bool hasDefault = false;
  // pyvisa-sim reserves strict and ignores it.
  ForEachKey(entry, "an error queue", {"q", "default", "command_error", "query_error", "strict"},
             [&](const std::string& key, const YAML::Node& value) {
               const std::string text = Text(value, key);
               if (key == "q") queue.query = text;
               else if (key == "default") queue.empty = text, hasDefault = true;
               else if (key == "command_error") queue.commandError = text;
               else if (key == "query_error") queue.queryError = text;
             });
  if (queue.query.empty() || !hasDefault) Refuse(entry, "an error queue needs its query q and its default answer");
  return queue;
}

}  // namespace

bool WithinSpecs(const PropertyDefinition& property, const Value& value) {
  if (value.type != ValueType::kStr) {
    const double number = value.type == ValueType::kInt ? static_cast<double>(value.integer) : value.real;
    if (property.specs.min && number < *property.specs.min) return false;
    if (property.specs.max && number > *property.specs.max) return false;
  }
  if (property.specs.valid.empty()) return true;
  for (const Value& valid : property.specs.valid) {
    if (valid == value) return true;
  }
  return false;
}

std::vector<Dialogue> ReadDialogues(const YAML::Node& node, bool withBlocks) {
  if (!node.IsSequence()) Refuse(node, "dialogues must be a list of {q: ..., r: ...}");
  std::vector<Dialogue> result;
  for (const YAML::Node& entry : node) {
    if (!entry.IsMap()) Refuse(entry, "a dialogue must be a mapping {q: ..., r: ...}");
    Dialogue dialogue;
    bool hasQuery = false;
    for (const auto& item : entry) {
      const std::string key = KeyText(item.first);
      if (key == "q") {
        dialogue.query = Text(item.second, "q");
        hasQuery = true;
      } else if (key == "r") {
        dialogue.response = ResponseOf(item.second);
      } else if (key == "block" && withBlocks) {
        dialogue.blockBytes = Number(item.second, key, kMaxBlockBytes);
      } else {
        Refuse(item.first, std::string("a dialogue has q and r") + (withBlocks ? " (or block)" : "") + ", not " + key);
      }
    }
    if (!hasQuery || dialogue.query.empty()) Refuse(entry, "a dialogue needs a query q");
    if (dialogue.blockBytes > 0 && dialogue.response) Refuse(entry, "a dialogue has r or block, not both");
    result.push_back(std::move(dialogue));
  }
  return result;
}

std::vector<PropertyDefinition> ReadProperties(const YAML::Node& node, bool channel) {
  if (!node.IsMap()) Refuse(node, "properties must be a mapping of names to {default, getter, setter, specs}");
  std::vector<PropertyDefinition> result;
  for (const auto& item : node) result.push_back(PropertyOf(KeyText(item.first), item.second, channel));
  return result;
}

std::vector<ChannelGroup> ReadChannels(const YAML::Node& node) {
  if (!node.IsMap()) Refuse(node, "channels must be a mapping of names to {ids, can_select, properties}");
  std::vector<ChannelGroup> result;
  for (const auto& item : node) {
    ChannelGroup group;
    group.name = KeyText(item.first);
    ForEachKey(item.second, "channels " + group.name, {"ids", "can_select", "properties", "dialogues"},
               [&](const std::string& key, const YAML::Node& value) {
                 if (key == "ids") {
                   if (!value.IsSequence() || value.size() == 0) Refuse(value, "ids must be a list of channel names");
                   for (const YAML::Node& id : value) group.ids.push_back(Text(id, "a channel id"));
                 } else if (key == "can_select") {
                   const std::string text = Text(value, key);
                   if (text != "True" && text != "true" && text != "False" && text != "false") {
                     Refuse(value, "can_select must be True or False");
                   }
                   group.canSelect = text == "True" || text == "true";
                 } else if (key == "properties") {
                   group.properties = ReadProperties(value, true);
                 } else {
                   for (const Dialogue& d : ReadDialogues(value, false)) {
                     group.dialogues.push_back({MessageTemplate::Parse(d.query, true), d.response});
                   }
                 }
               });
    if (group.ids.empty()) Refuse(item.second, "channels " + group.name + " need their ids");
    for (const PropertyDefinition& p : group.properties) {
      const bool named = (p.getterQuery && p.getterQuery->hasChannel()) || (p.setterQuery && p.setterQuery->hasChannel());
      if (group.canSelect != named) {
        Refuse(item.second, "channels " + group.name + ": with can_select " + (group.canSelect ? "True" : "False") +
                                " the queries of " + p.name + (group.canSelect ? " need" : " cannot hold") + " {ch_id}");
      }
    }
    result.push_back(std::move(group));
  }
  return result;
}

ErrorDefinition ReadErrorDefinition(const YAML::Node& node) {
  ErrorDefinition error;
  if (node.IsScalar()) {
    error.commandError = error.queryError = node.as<std::string>();
    return error;
  }
  ForEachKey(node, "error", {"response", "status_register", "error_queue"}, [&](const std::string& key, const YAML::Node& value) {
    if (key == "response") {
      ForEachKey(value, "error response", {"command_error", "query_error"}, [&](const std::string& kind, const YAML::Node& text) {
        (kind == "command_error" ? error.commandError : error.queryError) = ResponseOf(text);
      });
    } else if (key == "status_register") {
      error.registers = ListOf<StatusRegisterDefinition>(
          value, "status_register must be a list of {q, command_error, query_error}", RegisterOf);
    } else {
      error.queues = ListOf<ErrorQueueDefinition>(
          value, "error_queue must be a list of {q, default, command_error, query_error}", QueueOf);
    }
  });
  return error;
}

DeviceDefinition ReadDeviceDefinition(const YAML::Node& node) {
  DeviceDefinition device;
  ForEachKey(node, "a device", {"eom", "error", "dialogues", "properties", "channels", "delimiter"},
             [&](const std::string& key, const YAML::Node& value) {
               if (key == "eom") device.eom = EomOf(value);
               else if (key == "error") device.error = ReadErrorDefinition(value);
               else if (key == "dialogues") device.dialogues = ReadDialogues(value, false);
               else if (key == "properties") device.properties = ReadProperties(value, false);
               else if (key == "channels") device.channels = ReadChannels(value);
               else device.delimiter = Text(value, key);
             });
  return device;
}

}  // namespace siminstr
