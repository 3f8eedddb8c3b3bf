/*
 * Turns YAML text into a list of instrument descriptions, or refuses it at the first fault found.
 * A device file goes whole to ReadDeviceFile; otherwise the devices are read as models first, then
 * each instrument is built from its keys, joined with its model and checked, first by itself and
 * then against the instruments before it. The code relies on Refuse not returning: what follows a
 * call uses the value just tested.
 */
#include "tools/siminstr/InstrumentDescription.h"

#include "tools/siminstr/DeviceFile.h"
#include "tools/siminstr/SimInstrError.h"
#include "tools/siminstr/YamlReading.h"

#include <map>
#include <set>
#include <stdexcept>

namespace siminstr {

namespace {

Transport TransportOf(const YAML::Node& node) {
  const std::string text = Text(node, "serve");
  if (text == "tcp") return Transport::kTcp;
  if (text == "pty") return Transport::kPty;
  if (text == "vxi11") return Transport::kVxi11;
  if (text == "hislip") return Transport::kHislip;
  Refuse(node, "serve must be tcp, pty, vxi11 or hislip, not \"" + text + "\"");
}

using Models = std::map<std::string, DeviceDefinition>;

// The model an instrument names, with what it gives inline: its dialogues before the model's,
// its properties and channels after them, an error mapping instead of the model's.
void AddModel(const YAML::Node& node, const Models& models, InstrumentDescription* instrument) {
  // The inline keys have already filled instrument->model; they are set aside so that the named
  // model can take its place and be added to. Without a model key they are appended to an empty
  // definition and come back unchanged.
  DeviceDefinition own = std::move(instrument->model);
  instrument->model = DeviceDefinition{};
  if (const YAML::Node name = node["model"]) {
    const auto found = models.find(Text(name, "model"));
    if (found == models.end()) Refuse(name, instrument->name + ": no device " + name.as<std::string>() + " in devices");
    // A copy, because several instruments may name the same model and each adds its own parts.
    instrument->model = found->second;
    // With serve: tcp this looks for "TCPIP SOCKET"; a model without that entry leaves the
    // termination as it was.
    const auto eom = instrument->model.eom.find(EomKind(instrument->transport));
    if (eom != instrument->model.eom.end()) instrument->termination = eom->second;
  }
  DeviceDefinition& model = instrument->model;
  instrument->dialogues.insert(instrument->dialogues.end(), model.dialogues.begin(), model.dialogues.end());
  model.properties.insert(model.properties.end(), own.properties.begin(), own.properties.end());
  model.channels.insert(model.channels.end(), own.channels.begin(), own.channels.end());
  // A scalar error was stored in instrument->error and does not replace the model's mapping.
  if (node["error"] && node["error"].IsMap()) model.error = own.error;
}

InstrumentDescription InstrumentOf(const YAML::Node& node, const Models& models) {
  if (!node.IsMap()) Refuse(node, "an instrument must be a mapping");
  InstrumentDescription instrument;
  std::set<std::string> given;
  for (const auto& item : node) {
    const std::string key = item.first.as<std::string>();
    const YAML::Node& value = item.second;
    given.insert(key);
    // The key error has two forms: the scalar branch has to come before the general one, which
    // takes what is left. The key model is let through here and handled by AddModel.
    if (key == "name") instrument.name = Text(value, key);
    else if (key == "serve") instrument.transport = TransportOf(value);
    else if (key == "address") instrument.address = Text(value, key);
    else if (key == "port") instrument.port = static_cast<uint16_t>(Number(value, key, 65535));
    else if (key == "link") instrument.link = Text(value, key);
    else if (key == "device") instrument.device = Text(value, key);
    else if (key == "max_recv_size") instrument.maxRecvSize = static_cast<uint32_t>(Number(value, key, 1u << 20));
    else if (key == "portmapper_port") instrument.portmapperPort = static_cast<uint16_t>(Number(value, key, 65535));
    else if (key == "idn") instrument.idn = Text(value, key);
    else if (key == "dialogues") instrument.dialogues = ReadDialogues(value, true);
    else if (key == "error" && value.IsScalar()) instrument.error = Text(value, key);
    else if (key == "error") instrument.model.error = ReadErrorDefinition(value);
    else if (key == "properties") instrument.model.properties = ReadProperties(value, false);
    else if (key == "channels") instrument.model.channels = ReadChannels(value);
    else if (key != "model") Refuse(item.first, "unknown key " + key);
  }
  // Done after the loop, because keys come in any order and AddModel needs the transport, the name
  // for its message and the inline parts.
  AddModel(node, models, &instrument);
  if (instrument.name.empty()) Refuse(node, "an instrument needs a name");
  if (given.count("serve") == 0) Refuse(node, instrument.name + ": serve (tcp, pty, vxi11 or hislip) is missing");
  // Tests the presence of the key, not its value: port under serve: pty is refused even if it
  // equals the default.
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

Models ReadModels(const YAML::Node& node) {
  if (!node.IsMap()) Refuse(node, "devices must be a mapping of names to device definitions");
  Models models;
  // Each definition is read here, named by an instrument or not, so a faulty one is refused even
  // when unused.
  for (const auto& item : node) models[KeyText(item.first)] = ReadDeviceDefinition(item.second);
  return models;
}

}  // namespace

const char* TransportName(Transport transport) {
  switch (transport) {
    case Transport::kTcp: return "tcp";
    case Transport::kPty: return "pty";
    case Transport::kVxi11: return "vxi11";
    case Transport::kHislip: return "hislip";
  }
  // Reached only by a value outside the enumerators. Without a default case, compilers can warn
  // when a new transport is not handled above.
  return "?";
}

// These names are the keys under which a model keeps its message endings; vxi11 and hislip share
// one, so the same entry serves both.
const char* EomKind(Transport transport) {
  switch (transport) {
    case Transport::kTcp: return "TCPIP SOCKET";
    case Transport::kPty: return "ASRL INSTR";
    case Transport::kVxi11: return "TCPIP INSTR";
    case Transport::kHislip: return "TCPIP INSTR";
  }
  return "?";
}

std::vector<InstrumentDescription> ReadInstrumentDescriptions(const std::string& yamlText, const std::string& directory) {
  const YAML::Node root = LoadYaml(yamlText);
  if (IsDeviceFile(root)) return ReadDeviceFile(root, directory);
  if (!root.IsMap()) throw SimInstrError("the description must be a mapping with the key instruments");
  Models models;
  // The models are complete before any instrument is read, so instruments may stand above devices
  // in the text.
  for (const auto& item : root) {
    const std::string key = KeyText(item.first);
    if (key == "devices") models = ReadModels(item.second);
    else if (key != "instruments") Refuse(item.first, "unknown key " + key);
  }
  const YAML::Node list = root["instruments"];
  if (!list || !list.IsSequence() || list.size() == 0) Refuse(root, "instruments must be a list of at least one instrument");
  std::vector<InstrumentDescription> instruments;
  std::set<std::string> names, vxi11Addresses, links;
  for (const YAML::Node& node : list) {
    InstrumentDescription instrument = InstrumentOf(node, models);
    if (!names.insert(instrument.name).second) Refuse(node, "two instruments are named " + instrument.name);
    // The address goes into the set only for VXI-11, so a tcp instrument may use the same one. Two
    // VXI-11 instruments that both leave address out hold the same default and collide.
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
