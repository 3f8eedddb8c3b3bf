#include "tools/siminstr/InstrumentDescription.h"

#include "tools/siminstr/SimInstrError.h"

#include <yaml-cpp/yaml.h>

#include <set>
#include <stdexcept>

namespace siminstr {

namespace {

[[noreturn]] void Refuse(const YAML::Node& node, const std::string& what) {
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
    value = std::stoull(text, &used, 0);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || text[0] == '-' || value > max) {
    Refuse(node, key + " must be a number from 0 to " + std::to_string(max));
  }
  return value;
}

Transport TransportOf(const YAML::Node& node) {
  const std::string text = Text(node, "serve");
  if (text == "tcp") return Transport::kTcp;
  if (text == "pty") return Transport::kPty;
  if (text == "vxi11") return Transport::kVxi11;
  if (text == "hislip") return Transport::kHislip;
  Refuse(node, "serve must be tcp, pty, vxi11 or hislip, not \"" + text + "\"");
}

std::vector<Dialogue> DialoguesOf(const YAML::Node& node) {
  if (!node.IsSequence()) Refuse(node, "dialogues must be a list of {q: ..., r: ...}");
  std::vector<Dialogue> result;
  for (const YAML::Node& entry : node) {
    if (!entry.IsMap()) Refuse(entry, "a dialogue must be a mapping {q: ..., r: ...}");
    Dialogue dialogue;
    bool hasQuery = false;
    for (const auto& item : entry) {
      const std::string key = item.first.as<std::string>();
      if (key == "q") {
        dialogue.query = Text(item.second, "q");
        hasQuery = true;
      } else if (key == "r") {
        dialogue.response = Text(item.second, "r");
      } else {
        Refuse(item.first, "a dialogue has q and r, not " + key);
      }
    }
    if (!hasQuery || dialogue.query.empty()) Refuse(entry, "a dialogue needs a query q");
    result.push_back(std::move(dialogue));
  }
  return result;
}

InstrumentDescription InstrumentOf(const YAML::Node& node) {
  if (!node.IsMap()) Refuse(node, "an instrument must be a mapping");
  InstrumentDescription instrument;
  std::set<std::string> given;
  for (const auto& item : node) {
    const std::string key = item.first.as<std::string>();
    const YAML::Node& value = item.second;
    given.insert(key);
    if (key == "name") instrument.name = Text(value, key);
    else if (key == "serve") instrument.transport = TransportOf(value);
    else if (key == "address") instrument.address = Text(value, key);
    else if (key == "port") instrument.port = static_cast<uint16_t>(Number(value, key, 65535));
    else if (key == "link") instrument.link = Text(value, key);
    else if (key == "device") instrument.device = Text(value, key);
    else if (key == "max_recv_size") instrument.maxRecvSize = static_cast<uint32_t>(Number(value, key, 1u << 20));
    else if (key == "portmapper_port") instrument.portmapperPort = static_cast<uint16_t>(Number(value, key, 65535));
    else if (key == "idn") instrument.idn = Text(value, key);
    else if (key == "dialogues") instrument.dialogues = DialoguesOf(value);
    else if (key == "error") instrument.error = Text(value, key);
    else Refuse(item.first, "unknown key " + key);
  }
  if (instrument.name.empty()) Refuse(node, "an instrument needs a name");
  if (given.count("serve") == 0) Refuse(node, instrument.name + ": serve (tcp, pty, vxi11 or hislip) is missing");
  auto onlyFor = [&](const char* key, bool allowed) {
    if (given.count(key) != 0 && !allowed) {
      Refuse(node, instrument.name + ": " + key + " does not apply to serve: " + TransportName(instrument.transport));
    }
  };
  const bool pty = instrument.transport == Transport::kPty, vxi11 = instrument.transport == Transport::kVxi11;
  onlyFor("address", !pty);
  onlyFor("port", !pty);
  onlyFor("link", pty);
  onlyFor("device", vxi11);
  onlyFor("max_recv_size", vxi11);
  onlyFor("portmapper_port", vxi11);
  if (pty && instrument.link.empty()) Refuse(node, instrument.name + ": serve: pty needs a link path");
  if (vxi11 && instrument.maxRecvSize < 16) Refuse(node, instrument.name + ": max_recv_size must be at least 16");
  if (vxi11 && instrument.device.empty()) Refuse(node, instrument.name + ": device must not be empty");
  return instrument;
}

}  // namespace

const char* TransportName(Transport transport) {
  switch (transport) {
    case Transport::kTcp: return "tcp";
    case Transport::kPty: return "pty";
    case Transport::kVxi11: return "vxi11";
    case Transport::kHislip: return "hislip";
  }
  return "?";
}

std::vector<InstrumentDescription> ReadInstrumentDescriptions(const std::string& yamlText) {
  YAML::Node root;
  try {
    root = YAML::Load(yamlText);
  } catch (const YAML::Exception& e) {
    throw SimInstrError("line " + std::to_string(e.mark.line + 1) + ": " + e.msg);
  }
  if (!root.IsMap()) throw SimInstrError("the description must be a mapping with the key instruments");
  for (const auto& item : root) {
    if (item.first.as<std::string>() != "instruments") Refuse(item.first, "unknown key " + item.first.as<std::string>());
  }
  const YAML::Node list = root["instruments"];
  if (!list || !list.IsSequence() || list.size() == 0) Refuse(root, "instruments must be a list of at least one instrument");
  std::vector<InstrumentDescription> instruments;
  std::set<std::string> names, vxi11Addresses, links;
  for (const YAML::Node& node : list) {
    InstrumentDescription instrument = InstrumentOf(node);
    if (!names.insert(instrument.name).second) Refuse(node, "two instruments are named " + instrument.name);
    if (instrument.transport == Transport::kVxi11 && !vxi11Addresses.insert(instrument.address).second) {
      Refuse(node, instrument.name + ": one VXI-11 instrument per address (the portmapper of " + instrument.address +
                       " has one core channel to give)");
    }
    if (instrument.transport == Transport::kPty && !links.insert(instrument.link).second) {
      Refuse(node, instrument.name + ": another instrument has the link " + instrument.link);
    }
    instruments.push_back(std::move(instrument));
  }
  return instruments;
}

}  // namespace siminstr
