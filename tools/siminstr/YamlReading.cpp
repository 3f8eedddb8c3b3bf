/*
 * Reads scalars and whole documents from YAML and turns failures into SimInstrError with a line
 * number, so a caller gets a checked value or an exception.
 */
#include "tools/siminstr/YamlReading.h"

#include <stdexcept>

#include "tools/siminstr/SimInstrError.h"

namespace siminstr {

void Refuse(const YAML::Node& node, const std::string& what) {
  const int line = node.Mark().line >= 0 ? node.Mark().line + 1 : 0;
  throw SimInstrError("line " + std::to_string(line) + ": " + what);
}

std::string Text(const YAML::Node& node, const std::string& key) {
  if (!node.IsScalar()) Refuse(node, key + " must be a text");
  return node.as<std::string>();
}

uint64_t Number(const YAML::Node& node, const std::string& key, uint64_t max) {
  const std::string text = Text(node, key);
  size_t used = 0;
  unsigned long long value = 0;
  try {
    // Base 0 lets the prefix decide: "0x10" is 16 and "010" is 8.
    value = std::stoull(text, &used, 0);
  } catch (const std::exception&) {
    used = 0;
  }
  // "12V" fails because only 2 of its 3 characters were used. "-1" needs its own test, as stoull
  // would wrap it to a huge value.
  if (used == 0 || used != text.size() || text[0] == '-' || value > max) {
    Refuse(node, key + " must be a number from 0 to " + std::to_string(max));
  }
  return value;
}

std::string KeyText(const YAML::Node& key) {
  if (!key.IsScalar()) Refuse(key, "a key must be a text");
  return key.as<std::string>();
}

YAML::Node LoadYaml(const std::string& yamlText) {
  try {
    return YAML::Load(yamlText);
  } catch (const YAML::Exception& e) {
    throw SimInstrError("line " + std::to_string(e.mark.line + 1) + ": " + e.msg);
  }
}

}  // namespace siminstr
