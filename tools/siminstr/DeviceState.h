// The state of one simulated instrument's device definition (DeviceDefinition.h): the value
// of each property (per channel for a channel's properties), the status registers and the
// error queues. It answers the getters, setters, registers and queues of the definition in
// pyvisa-sim's order (getters, status registers, error queues, setters, channels); the
// dialogues and common commands are ScpiDevice's. A setter's value is parsed as its
// property's type and checked against its specs; one that is not taken leaves the value as
// it was and is reported as refused, for the caller to record the error.
//
// Lives as long as its instrument (the process): every session of every endpoint sees the
// same values. Thread-safety: one thread at a time (zu-siminstr's event loop).
#pragma once
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/siminstr/DeviceDefinition.h"

namespace siminstr {

enum class DeviceError { kCommand, kQuery };

class DeviceState {
 public:
  // REQUIRES: definition outlives this.
  explicit DeviceState(const DeviceDefinition& definition);

  struct Outcome {
    bool matched = false;
    std::optional<std::string> answer;
    enum Refusal { kNone, kWrongType, kOutOfSpecs } refusal = kNone;
    std::optional<std::string> refusalAnswer;  // the setter's own error answer (e)
    std::string note;                          // what answered, for the request log
  };
  // message: one program message, outer blanks dropped.
  Outcome Handle(const std::string& message);
  // Sets the error's bits in every status register and queues its entry in every error queue.
  void Record(DeviceError error);
  // Status registers to zero, error queues emptied (*CLS).
  void Clear();

 private:
  using Values = std::map<std::string, Value>;
  // The getters (or setters) of properties that message is, those of a channel group's when
  // group is given (then the channel is the one the message names or the selected one).
  std::optional<Outcome> Properties(const std::vector<PropertyDefinition>& properties, const ChannelGroup* group,
                                    const std::string& message, bool setters);
  std::optional<Outcome> Set(const PropertyDefinition& property, Value& value, const std::string& text);
  std::optional<Outcome> Registers(const std::string& upper);
  std::optional<Outcome> ChannelDialogues(const ChannelGroup& group, const std::string& message);
  // The channel a message of group is for: the one it names, or with can_select False the
  // device's selected_channel; none when that is not one of group's ids.
  std::optional<std::string> ChannelOf(const ChannelGroup& group, bool named, const std::string& namedId);
  Value& ValueOf(const PropertyDefinition& property, const ChannelGroup* group, const std::string& channel);

  const DeviceDefinition& definition_;
  Values values_;
  std::map<std::string, std::map<std::string, Values>> channelValues_;  // group -> id -> values
  std::vector<unsigned> registers_;
  std::vector<std::deque<std::string>> queues_;
};

}  // namespace siminstr
