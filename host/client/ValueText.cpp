/*
 * Puts property values into words, hexadecimal and JSON, and turns words back into codes. WordsOf
 * picks the word table of a tag, and ValueWord, ValueCode and ValueWords all go through it, so
 * what is printed and what is accepted come from the same table. ValueMeaning adds the hexadecimal
 * ids and feeds ValueText, PropertyJson and MeaningsJson. For serial ports, SerialSettingsOf first
 * gathers an item's properties into PortSettings, which the JSON and text forms then render with
 * the same words.
 */
#include "host/client/ValueText.h"

#include <cstdio>

#include "host/client/PropertyTags.h"
#include "host/client/Text.h"
#include "rules/SerialWords.h"

namespace visasys {

namespace {

using zu::rules::CodeWord;
using zu::rules::CodeWords;

// The words of coded values, by tag: the rules' kind and serial words, and the host's own
// words for a few plain values. A tag absent here has plain values.
constexpr CodeWord kPresent[] = {{0, "absent"}, {1, "present"}};
// Only -1 has a word in this table and the next, so a real address or slot is shown as the bare
// number.
constexpr CodeWord kSecondaryAddress[] = {{-1, "none"}};
constexpr CodeWord kSlot[] = {{-1, "unknown"}};

// A tag added here gains its words in text output, JSON and parsing at once; nullopt means that
// the tag has no words at all.
std::optional<CodeWords> WordsOf(PropertyTag tag) {
  switch (tag) {
    case tags::InterfaceKind: return zu::rules::InterfaceKindWords();
    case tags::BackplaneKind: return zu::rules::BackplaneKindWords();
    case tags::Parity: return zu::rules::ParityWords();
    case tags::StopBits: return zu::rules::StopBitsWords();
    case tags::FlowControl: return zu::rules::FlowControlWords();
    case tags::Present: return CodeWords::Of(kPresent);
    case tags::GpibSecondaryAddress: return CodeWords::Of(kSecondaryAddress);
    case tags::Slot: return CodeWords::Of(kSlot);
    default: return std::nullopt;
  }
}

// Ids that their makers write in hexadecimal: USB vendor and product ids, PCI and VXI ids.
bool IsHexId(PropertyTag tag) { return tag == tags::ManufacturerId || tag == tags::ModelCode; }

// Four digits are the least, not the most: 2391 gives 0x0957, and a larger value takes as many
// digits as it needs. Even 16 digits fit the buffer.
std::string HexId(int64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%04llX", static_cast<unsigned long long>(value));
  return buffer;
}

// Falls back to the number, so a code that has no word still shows up in the output.
std::string WordOr(const std::optional<std::string>& word, uint32_t value) {
  return word ? *word : std::to_string(value);
}

}  // namespace

std::optional<std::string> ValueWord(PropertyTag tag, int64_t value) {
  const std::optional<CodeWords> words = WordsOf(tag);
  if (!words) return std::nullopt;
  if (const char* word = zu::rules::WordOf(*words, value)) return std::string(word);
  return std::nullopt;
}

std::optional<uint32_t> ValueCode(PropertyTag tag, const std::string& word) {
  const std::optional<CodeWords> words = WordsOf(tag);
  if (!words) return std::nullopt;
  const std::optional<int64_t> code = zu::rules::CodeOf(*words, word);
  // Some words stand for -1, such as "none" for a GPIB secondary address. The result is unsigned,
  // so these give nothing; the cast would turn -1 into 4294967295.
  if (!code || *code < 0) return std::nullopt;
  return static_cast<uint32_t>(*code);
}

std::string ValueWords(PropertyTag tag) {
  std::string text;
  if (const std::optional<CodeWords> words = WordsOf(tag)) {
    for (const std::string& word : zu::rules::WordList(*words)) text += (text.empty() ? "" : ", ") + word;
  }
  return text;
}

std::optional<std::string> ValueMeaning(const Property& property) {
  // Strings and other values that are not whole numbers have no meaning to add, and get<int64_t>
  // is reached only for integers.
  if (!property.value.is_number_integer()) return std::nullopt;
  const int64_t value = property.value.get<int64_t>();
  if (IsHexId(property.tag)) return HexId(value);
  return ValueWord(property.tag, value);
}

std::string ValueText(const Property& property) {
  if (property.value.is_string()) return "\"" + property.value.get<std::string>() + "\"";
  const std::string number = property.value.dump();
  if (IsHexId(property.tag)) return *ValueMeaning(property);
  std::optional<std::string> meaning = ValueMeaning(property);
  if (!meaning) return number;
  // The word for stop bits is itself a number, so it needs a unit to be readable: code 10 becomes
  // "10 (1 stop bit)" and code 15 "15 (1.5 stop bits)".
  if (property.tag == tags::StopBits) *meaning += *meaning == "1" ? " stop bit" : " stop bits";
  return number + " (" + *meaning + ")";
}

nlohmann::ordered_json PropertyJson(const Property& property) {
  nlohmann::ordered_json entry{{"tag", DisplayTagName(property.tag)},
                               {"id", HexTag(property.tag)},
                               {"type", TypeName(property.type)},
                               {"value", property.value}};
  // The raw value above stays as it is; the meaning goes under its own key, so a reader of the
  // JSON never has to parse words to get the number.
  if (const std::optional<std::string> meaning = ValueMeaning(property)) entry["text"] = *meaning;
  if (!TagMeaningKnown(property.tag)) entry["known"] = false;
  return entry;
}

nlohmann::ordered_json ItemJson(const Item& item, const std::string& name) {
  nlohmann::ordered_json properties = nlohmann::ordered_json::array();
  // Keeps the order in which the item holds its properties; nothing is sorted here, so ascending
  // tags depend on the item.
  for (const Property& property : item.properties) properties.push_back(PropertyJson(property));
  return {{"name", name}, {"properties", properties}};
}

nlohmann::ordered_json MeaningsJson(const Item& item, const std::vector<PropertyTag>& wanted) {
  // Made an object from the start, so that an item without any meanings gives {} and not null.
  nlohmann::ordered_json meanings = nlohmann::ordered_json::object();
  for (PropertyTag tag : wanted) {
    const Property* property = item.Find(tag);
    if (property == nullptr) continue;
    if (const std::optional<std::string> meaning = ValueMeaning(*property)) meanings[DisplayTagName(tag)] = *meaning;
  }
  return meanings;
}

PortSettings SerialSettingsOf(const Item& item) {
  PortSettings settings;
  // Leaves the field alone when the item lacks the tag, which is how the defaults survive: an item
  // with only a baud rate of 57600 gives 57600, 8, 0, 10, 0.
  const auto take = [&item](PropertyTag tag, uint32_t& field) {
    if (const std::optional<int64_t> value = item.Integer(tag)) field = static_cast<uint32_t>(*value);
  };
  take(tags::BaudRate, settings.baud);
  take(tags::DataBits, settings.dataBits);
  take(tags::Parity, settings.parity);
  take(tags::StopBits, settings.stopBits);
  take(tags::FlowControl, settings.flow);
  return settings;
}

// WordOr returns text even for a code without a word, so parity, stopBits and flow are strings
// whatever the value, while baud and dataBits are numbers.
nlohmann::ordered_json SerialSettingsJson(const PortSettings& settings) {
  return {{"baud", settings.baud},
          {"dataBits", settings.dataBits},
          {"parity", WordOr(ValueWord(tags::Parity, settings.parity), settings.parity)},
          {"stopBits", WordOr(ValueWord(tags::StopBits, settings.stopBits), settings.stopBits)},
          {"flow", WordOr(ValueWord(tags::FlowControl, settings.flow), settings.flow)},
          {"codes", {{"parity", settings.parity}, {"stopBits", settings.stopBits}, {"flow", settings.flow}}}};
}

std::string SerialSettingsText(const PortSettings& settings) {
  // Kept in a variable because it is needed twice, as the word and to choose between "stop bit"
  // and "stop bits".
  const std::string stop = WordOr(ValueWord(tags::StopBits, settings.stopBits), settings.stopBits);
  return std::to_string(settings.baud) + " baud, " + std::to_string(settings.dataBits) + " data bits, parity " +
         WordOr(ValueWord(tags::Parity, settings.parity), settings.parity) + ", " + stop + " stop bit" +
         (stop == "1" ? "" : "s") + ", flow control " +
         WordOr(ValueWord(tags::FlowControl, settings.flow), settings.flow);
}

}  // namespace visasys
