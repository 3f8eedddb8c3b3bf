// A device definition in the form of pyvisa-sim's device files (versions 1.0 and 1.1):
// terminations per interface, error answers with status registers and error queues,
// dialogues, properties with getters, setters and specs, and channels. The same form serves
// the `devices:` section and the inline `properties`/`channels`/`error` keys of zu-siminstr's
// own description (README.md).
//
// ReadDeviceDefinition throws SimInstrError "line N: ..." for a key it does not know, a spec
// value it cannot use, a template outside PropertyFormat.h's subset, a default outside the
// specs. Thread-safety: no shared state.
#pragma once
#include <yaml-cpp/yaml.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/siminstr/PropertyFormat.h"

namespace siminstr {

struct Dialogue {
  std::string query;                    // compared without regard to case and outer blanks
  std::optional<std::string> response;  // none: a command that is accepted silently
  size_t blockBytes = 0;                // >0: the answer is a definite-length block of this many bytes
};

struct PropertySpecs {
  std::optional<double> min, max;
  std::vector<Value> valid;  // empty: any value
};

struct PropertyDefinition {
  std::string name;
  ValueType type = ValueType::kStr;
  Value initial;
  std::optional<MessageTemplate> getterQuery, getterResponse;
  std::optional<MessageTemplate> setterQuery;
  std::optional<std::string> setterResponse;  // none: no answer
  std::optional<std::string> setterError;     // none: the device's command error
  PropertySpecs specs;
};

// Whether a value may be set: its specs (min, max, valid).
bool WithinSpecs(const PropertyDefinition& property, const Value& value);

struct ChannelDialogue {
  MessageTemplate query;  // may hold {ch_id}
  std::optional<std::string> response;
};

struct ChannelGroup {
  std::string name;
  std::vector<std::string> ids;
  bool canSelect = true;  // the query names the channel ({ch_id}); else the selected_channel property does
  std::vector<ChannelDialogue> dialogues;
  std::vector<PropertyDefinition> properties;
};

struct StatusRegisterDefinition {
  std::string query;
  unsigned commandError = 0, queryError = 0;
};

struct ErrorQueueDefinition {
  std::string query;
  std::string empty;  // the answer when nothing is queued
  std::optional<std::string> commandError, queryError;
};

struct ErrorDefinition {
  std::optional<std::string> commandError, queryError;  // the answers (none: no answer)
  std::vector<StatusRegisterDefinition> registers;
  std::vector<ErrorQueueDefinition> queues;
};

struct Termination {
  std::string query = "\n", response = "\n";
};

struct DeviceDefinition {
  std::map<std::string, Termination> eom;  // "TCPIP SOCKET", "ASRL INSTR", ... -> terminations
  ErrorDefinition error;
  std::vector<Dialogue> dialogues;
  std::vector<PropertyDefinition> properties;
  std::vector<ChannelGroup> channels;
  std::string delimiter = ";";  // between the messages of one line (device files only)
};

DeviceDefinition ReadDeviceDefinition(const YAML::Node& node);
// The parts of a device definition a description's instrument may give inline.
std::vector<PropertyDefinition> ReadProperties(const YAML::Node& node, bool channel);
std::vector<ChannelGroup> ReadChannels(const YAML::Node& node);
ErrorDefinition ReadErrorDefinition(const YAML::Node& node);
// Dialogues {q, r}; withBlocks: also {q, block: N} (zu-siminstr's own descriptions).
std::vector<Dialogue> ReadDialogues(const YAML::Node& node, bool withBlocks);

}  // namespace siminstr
