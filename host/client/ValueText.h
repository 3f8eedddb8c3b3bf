// One encoding of item property values for every output of the host: the words of coded
// values (interface kinds, parity, stop bits, flow control), USB and bus ids in hexadecimal,
// and the JSON form that keeps the raw value next to its words.
//
// `show`, `serial`, `export`, the rack file and the web console all print values through
// these functions, so a value reads the same everywhere and a word read back (`serial
// --parity even`, a rack file) means what it meant when it was printed. Pure functions; safe
// from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/client/Items.h"
#include "zuvisa/PropertyValues.h"

namespace visasys {

// The word for a coded value of `tag` ("even" for TagParity 2, "1.5" for TagStopBits 15,
// "serial" for TagInterfaceKind 5); nothing when the tag has no words or the value none.
std::optional<std::string> ValueWord(PropertyTag tag, int64_t value);
// The code of a word of `tag` (exact); nothing when the word is not one of the tag's.
std::optional<uint32_t> ValueCode(PropertyTag tag, const std::string& word);
// The words `tag` accepts, joined by ", " ("none, odd, even, mark, space").
std::string ValueWords(PropertyTag tag);

// A property's value as text output shows it: strings quoted, codes with their words
// ("2 (even)"), ids in hexadecimal ("0x0957").
std::string ValueText(const Property& property);
// What the words or the hexadecimal form say about the value, for JSON next to the raw value;
// nothing when the text would only repeat the number or the string.
std::optional<std::string> ValueMeaning(const Property& property);

// One property as JSON: {"tag", "id", "type", "value"}, "text" with the meaning of a coded
// value or id (ValueMeaning) where it has one, and "known": false for a tag whose meaning the
// system does not know.
nlohmann::ordered_json PropertyJson(const Property& property);
// An item as `show --json` prints it: {"name", "properties": [PropertyJson...]} in ascending
// tag order; `name` is the canonical resource name where the caller has it.
nlohmann::ordered_json ItemJson(const Item& item, const std::string& name);
// The meanings of an item's coded values by tag name ({"TagParity": "even"}), for the
// expert's export file, whose properties stay raw so that it can be imported.
nlohmann::ordered_json MeaningsJson(const Item& item, const std::vector<PropertyTag>& tags);

// The five settings of a serial port in the encodings of the VISA attributes.
struct PortSettings {
  uint32_t baud = 9600;
  uint32_t dataBits = 8;
  uint32_t parity = 0;     // none
  uint32_t stopBits = 10;  // 1 stop bit
  uint32_t flow = 0;       // none
  bool operator==(const PortSettings& other) const {
    return baud == other.baud && dataBits == other.dataBits && parity == other.parity &&
           stopBits == other.stopBits && flow == other.flow;
  }
};
// The settings an item carries; those it lacks keep the defaults of a new port above.
PortSettings SerialSettingsOf(const Item& item);
// {"baud", "dataBits", "parity", "stopBits", "flow"} with the words of the three coded
// settings, and "codes": {"parity", "stopBits", "flow"} with their raw values.
nlohmann::ordered_json SerialSettingsJson(const PortSettings& settings);
// "57600 baud, 8 data bits, parity even, 1 stop bit, flow control none".
std::string SerialSettingsText(const PortSettings& settings);

}  // namespace visasys
