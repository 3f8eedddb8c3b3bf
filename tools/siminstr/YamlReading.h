// The few ways zu-siminstr reads a YAML node of a description or device file, each refusing
// what it cannot use with SimInstrError "line N: ..." (the node's line, from yaml-cpp's mark).
#pragma once
#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <string>

namespace siminstr {

[[noreturn]] void Refuse(const YAML::Node& node, const std::string& what);
// A scalar's text; refuses a list or mapping.
std::string Text(const YAML::Node& node, const std::string& key);
// A whole number from 0 to max (decimal, or 0x hexadecimal).
uint64_t Number(const YAML::Node& node, const std::string& key, uint64_t max);
// A mapping's key as text.
std::string KeyText(const YAML::Node& key);
// Parses yamlText, a YAML error becoming "line N: ...".
YAML::Node LoadYaml(const std::string& yamlText);

}  // namespace siminstr
