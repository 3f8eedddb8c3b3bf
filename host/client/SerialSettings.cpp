#include "host/client/SerialSettings.h"

#include <map>
#include <vector>

#include "host/client/EditCheck.h"
#include "host/client/Errors.h"
#include "host/client/ExpertItems.h"
#include "host/client/PropertyTags.h"
#include "host/client/Requests.h"
#include "host/client/Text.h"
#include "rules/SerialWords.h"

namespace visasys {

namespace {

ComPtr<HostBag> SettingsRequest(const PortSettings& settings) {
  ComPtr<HostBag> bag = NewRequest();
  Put(bag.get(), tags::InterfaceKind, kinds::Serial);
  Put(bag.get(), tags::BaudRate, settings.baud);
  Put(bag.get(), tags::DataBits, settings.dataBits);
  Put(bag.get(), tags::Parity, settings.parity);
  Put(bag.get(), tags::StopBits, settings.stopBits);
  Put(bag.get(), tags::FlowControl, settings.flow);
  return bag;
}

// The port judges serial settings (ValidateItemChange sets them on it); the result and the
// expert's message.
HRESULT TrySettingsOnPort(Expert& expert, const std::string& resource, const PortSettings& settings,
                          std::string* message) {
  ComPtr<HostBag> bag = SettingsRequest(settings);
  ComPtr<IvqSysEnumPropertyTag> changed;
  CzuBStr text;
  const HRESULT valid = expert.primary()->ValidateItemChange(Widen(resource).c_str(), bag.get(), changed.Put(), &text);
  *message = Narrow(text);
  return valid;
}

std::string SerialWhat(const std::string& resource, const PortSettings& settings) {
  return "serial settings " + SerialSettingsText(settings) + " for " + resource;
}

// One setting: its field name and where it sits in PortSettings.
struct Setting {
  const char* field;
  uint32_t PortSettings::*member;
};
// In the order the expert checks them: the coded ones, then the rate (VISA's judgement).
constexpr Setting kSettings[] = {{"dataBits", &PortSettings::dataBits},
                                 {"parity", &PortSettings::parity},
                                 {"stopBits", &PortSettings::stopBits},
                                 {"flow", &PortSettings::flow},
                                 {"baud", &PortSettings::baud}};

// The setting the port refused (a value, or a value with the others), of those `wanted` changes from
// `previous`: the only one changed, or the first the port refuses alone as it refused them
// all (`refusal`), tried in the
// expert's order from `previous` (which is put back on the port after).
std::string RefusedSetting(Expert& expert, const std::string& resource, const PortSettings& wanted,
                           const PortSettings& previous, HRESULT refusal) {
  std::vector<const Setting*> changed;
  for (const Setting& setting : kSettings) {
    if (wanted.*setting.member != previous.*setting.member) changed.push_back(&setting);
  }
  if (changed.size() == 1) return changed.front()->field;
  std::string field, message;
  for (const Setting* setting : changed) {
    PortSettings alone = previous;
    alone.*setting->member = wanted.*setting->member;
    if (TrySettingsOnPort(expert, resource, alone, &message) == refusal) {
      field = setting->field;
      break;
    }
  }
  if (!changed.empty()) TrySettingsOnPort(expert, resource, previous, &message);
  return field;
}

// The values of one setting that people name, in the order they read them: the words of the
// coded settings, the data bits, and the standard baud rates.
std::vector<uint32_t> CandidateValues(const std::string& field) {
  if (field == "baud") return {300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
  if (field == "dataBits") return {5, 6, 7, 8};
  const zu::rules::CodeWords words = field == "parity"     ? zu::rules::ParityWords()
                                     : field == "stopBits" ? zu::rules::StopBitsWords()
                                                           : zu::rules::FlowControlWords();
  std::vector<uint32_t> codes;
  for (const zu::rules::CodeWord* word = words.begin; word != words.end; ++word) {
    codes.push_back(static_cast<uint32_t>(word->code));
  }
  return codes;
}

std::string ValueName(const std::string& field, uint32_t value) {
  const PropertyTag tag = field == "parity" ? tags::Parity : field == "stopBits" ? tags::StopBits : tags::FlowControl;
  if (field == "baud" || field == "dataBits") return std::to_string(value);
  return ValueWord(tag, value).value_or(std::to_string(value));
}

// The values of `setting` the port takes with the other settings of `previous`, found by
// trying each (the port alone knows); `previous` is put back on the port after.
std::vector<std::string> ValuesThePortTakes(Expert& expert, const std::string& resource, const Setting& setting,
                                            const PortSettings& previous) {
  std::vector<std::string> taken;
  std::string message;
  for (const uint32_t value : CandidateValues(setting.field)) {
    PortSettings alone = previous;
    alone.*setting.member = value;
    if (SUCCEEDED(TrySettingsOnPort(expert, resource, alone, &message))) taken.push_back(ValueName(setting.field, value));
  }
  TrySettingsOnPort(expert, resource, previous, &message);
  return taken;
}

// The host's words after the plug-in's for a refused setting: which one, and what the port takes.
std::string RefusalExplanation(Expert& expert, const std::string& resource, const std::string& field,
                               const PortSettings& wanted, const PortSettings& previous) {
  const Setting* setting = nullptr;
  for (const Setting& candidate : kSettings) {
    if (field == candidate.field) setting = &candidate;
  }
  if (setting == nullptr) return {};
  const std::vector<std::string> taken = ValuesThePortTakes(expert, resource, *setting, previous);
  static const std::map<std::string, std::string> kNames = {
      {"baud", "baud rate"}, {"dataBits", "data bits"}, {"parity", "parity"}, {"stopBits", "stop bits"}, {"flow", "flow control"}};
  std::string text = "The port refuses " + kNames.at(field) + " " + ValueName(field, wanted.*setting->member);
  if (taken.empty()) return text + ".";
  text += "; it takes ";
  for (std::size_t i = 0; i < taken.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == taken.size() ? " or " : ", ") + taken[i];
  }
  return text + (field == "baud" ? " (of the standard rates)." : ".");
}

void StoreSerialSettings(Expert& expert, const std::string& resource, const PortSettings& settings) {
  int32_t result = 0;
  ComPtr<HostBag> bag = SettingsRequest(settings);
  const HRESULT applied = expert.primary()->ApplyItemChange(Widen(resource).c_str(), bag.get(), &result);
  if (applied == VQ_E_RESOURCE_NOT_ACCESSIBLE) {
    throw HostError(kExitRefused, "storing the serial settings of " + resource, applied,
                    "the port took them, but the VISA configuration file has no entry to keep them in");
  }
  CheckEdit(expert, applied, "storing the serial settings of " + resource);
}

uint32_t SettingCode(PropertyTag tag, const std::string& word) {
  if (const std::optional<uint32_t> code = ValueCode(tag, word)) return *code;
  throw HostError(kExitUsage, "unknown value '" + word + "'");
}

}  // namespace

void ApplySerialSettings(Expert& expert, const std::string& resource, const PortSettings& settings) {
  std::string message;
  const HRESULT valid = TrySettingsOnPort(expert, resource, settings, &message);
  CheckEdit(expert, valid, SerialWhat(resource, settings), message);
  StoreSerialSettings(expert, resource, settings);
}

void TrySerialSettings(Expert& expert, const std::string& resource, const PortSettings& settings,
                       const PortSettings& previous) {
  std::string message;
  const HRESULT tried = TrySettingsOnPort(expert, resource, settings, &message);
  // Also after a refusal: the settings before the refused one may have been made.
  std::string restoreMessage;
  const HRESULT restored = TrySettingsOnPort(expert, resource, previous, &restoreMessage);
  CheckEdit(expert, tried, SerialWhat(resource, settings), message);
  if (FAILED(restored)) {
    throw HostError(kExitRefused, "putting back the serial settings of " + resource + " (" +
                                      SerialSettingsText(previous) + ") after trying them",
                    restored, restoreMessage.empty() ? ResultMeaning(restored) : restoreMessage);
  }
}

SerialResult ChangeSerialSettings(Expert& expert, const std::string& name, const SerialRequest& request) {
  const Item item = GetItemTags(expert, name,
                                {tags::InterfaceKind, tags::IsBackplane, tags::BackplaneKind, tags::BaudRate,
                                 tags::DataBits, tags::Parity, tags::StopBits, tags::FlowControl});
  SerialResult result;
  result.resource = item.Name();
  if (item.Integer(tags::InterfaceKind).value_or(-1) != kinds::Serial) {
    throw HostError(kExitUsage, "serial: " + result.resource + " is a " + item.KindName() + " item, not a serial port");
  }
  const PortSettings previous = SerialSettingsOf(item);
  PortSettings& settings = result.settings;
  settings = previous;
  if (request.baud) settings.baud = *request.baud;
  if (request.dataBits) settings.dataBits = *request.dataBits;
  if (request.parity) settings.parity = SettingCode(tags::Parity, *request.parity);
  if (request.stopBits) settings.stopBits = SettingCode(tags::StopBits, *request.stopBits);
  if (request.flow) settings.flow = SettingCode(tags::FlowControl, *request.flow);
  result.changed = request.baud || request.dataBits || request.parity || request.stopBits || request.flow;
  if (!result.changed) return result;
  std::string message;
  const HRESULT valid = TrySettingsOnPort(expert, result.resource, settings, &message);
  if (FAILED(valid)) {
    HostError refusal(kExitRefused, SerialWhat(result.resource, settings), valid,
                      EditDetail(expert, valid, message));
    if (valid != VQ_E_INVALID_VALUE && valid != VQ_E_INVALID_COMBINATION) throw refusal;
    const std::string field = RefusedSetting(expert, result.resource, settings, previous, valid);
    const std::string explanation = RefusalExplanation(expert, result.resource, field, settings, previous);
    HostError explained(kExitRefused, refusal.operation(), valid,
                        refusal.detail() + (explanation.empty() ? "" : " " + explanation));
    // A field only for a value refused of its own: a combination is no one setting's fault,
    // though the words name the one that tipped it.
    if (valid == VQ_E_INVALID_VALUE) explained.AboutField(field);
    throw explained;
  }
  StoreSerialSettings(expert, result.resource, settings);
  return result;
}

}  // namespace visasys
