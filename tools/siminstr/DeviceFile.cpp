/*
 * Turns the parsed YAML of a device file into the instruments to serve. ReadDeviceFile walks the
 * top-level keys once, building the map of device definitions and setting the resources aside;
 * only then does ResourceOf make an instrument of each resource, so the two sections may come in
 * either order. ServeAs derives the endpoint from the resource name, while the device definition
 * supplies dialogues and termination. Code after a call of Refuse relies on its not returning.
 */
#include "tools/siminstr/DeviceFile.h"

#include <cctype>
#include <map>

#include "tools/siminstr/ScpiText.h"
#include "tools/siminstr/SimInstrError.h"
#include "tools/siminstr/YamlReading.h"

namespace siminstr {

namespace {

std::vector<std::string> Fields(const std::string& name) {
  std::vector<std::string> fields;
  size_t begin = 0;
  for (size_t at = name.find("::"); at != std::string::npos; at = name.find("::", begin)) {
    fields.push_back(name.substr(begin, at - begin));
    begin = at + 2;
  }
  fields.push_back(name.substr(begin));
  return fields;
}

// True for empty text as well: IsInterface needs that for a name without a board number, and
// PortOf therefore tests for empty text itself.
bool Digits(const std::string& text) {
  return text.find_first_not_of("0123456789") == std::string::npos;
}

// An interface field: TYPE followed by an optional board number.
bool IsInterface(const std::string& field, const std::string& type) {
  return field.rfind(type, 0) == 0 && Digits(field.substr(type.size()));
}

std::string HostAddress(const YAML::Node& node, std::string host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (Upper(host) == "LOCALHOST") return "127.0.0.1";
  // No name is looked up: a host such as dmm.lab fails at the m, the first character outside this
  // set. Brackets are not in the set either, so they are removed before.
  if (host.find_first_not_of("0123456789.:abcdefABCDEF") != std::string::npos || host.empty()) {
    Refuse(node, "resource host " + host + ": only localhost or a numeric address is served");
  }
  return host;
}

uint16_t PortOf(const YAML::Node& node, const std::string& text) {
  // The length test comes before std::stoul, which throws when a number does not fit. Five digits
  // reach at most 99999, which the last test cuts to 65535; port 0 passes.
  if (text.empty() || text.size() > 5 || !Digits(text) || std::stoul(text) > 65535) {
    Refuse(node, "resource port " + text + " is not a port number");
  }
  return static_cast<uint16_t>(std::stoul(text));
}

// TCPIP::host::hislip0[,port]::INSTR: the HiSLIP server of sub-address hislip0.
void ServeAsHislip(const YAML::Node& key, const std::string& name, bool hostPort,
                   InstrumentDescription* out) {
  // For "HiSLIP0,4881" the comma is at 7: the sub-address keeps its spelling and the port becomes
  // 4881. Without a comma the whole text is the sub-address and the port is 0.
  const size_t comma = out->device.find(',');
  const std::string subAddress = out->device.substr(0, comma);
  if (Upper(subAddress) != "HISLIP0" || hostPort) {
    Refuse(key, "resource " + name + ": a HiSLIP instrument is served as hislip0[,port] only");
  }
  out->transport = Transport::kHislip;
  out->port = comma == std::string::npos ? 0 : PortOf(key, out->device.substr(comma + 1));
  out->device = subAddress;
}

// How a resource name is served; refuses the kinds zu-siminstr has no endpoint for.
void ServeAs(const YAML::Node& key, const std::string& name, const std::string& directory, InstrumentDescription* out) {
  const std::vector<std::string> fields = Fields(name);
  // Keywords are compared in this upper-case copy; host and device name are taken from fields, in
  // the spelling of the file.
  const std::vector<std::string> upper = Fields(Upper(name));
  if (IsInterface(upper[0], "TCPIP") && fields.size() == 4 && upper[3] == "SOCKET") {
    out->transport = Transport::kTcp;
    out->address = HostAddress(key, fields[1]);
    out->port = PortOf(key, fields[2]);
  } else if (IsInterface(upper[0], "TCPIP") && (fields.size() == 3 || fields.size() == 4) && upper.back() == "INSTR") {
    out->transport = Transport::kVxi11;
    // One colon and no bracket means HOST:PORT, so "localhost:2222" splits at 9. With more colons
    // the text is an address that itself contains them and stays whole.
    const size_t colon = fields[1].rfind(':');
    const bool hostPort = colon != std::string::npos && fields[1].find(']') == std::string::npos &&
                          fields[1].find(':') == colon;
    out->address = HostAddress(key, hostPort ? fields[1].substr(0, colon) : fields[1]);
    if (hostPort) out->port = PortOf(key, fields[1].substr(colon + 1));
    if (fields.size() == 4) out->device = fields[2];
    // Any device name starting with hislip goes there, so hislip1 is refused rather than served
    // over VXI-11.
    if (Upper(out->device).rfind("HISLIP", 0) == 0) ServeAsHislip(key, name, hostPort, out);
  } else if (IsInterface(upper[0], "ASRL") && upper[0].size() > 4 && fields.size() == 2 && upper[1] == "INSTR") {
    out->transport = Transport::kPty;
    out->link = directory + "/" + upper[0];
  } else {
    Refuse(key, "resource " + name + " cannot be served: only TCPIP ...::SOCKET (tcp), TCPIP ...::INSTR (vxi11), "
                "TCPIP ...::hislip0[,port]::INSTR (hislip) and ASRLn::INSTR (pty) are");
  }
}

void CheckSpec(const YAML::Node& node) {
  const std::string version = Text(node, "spec");
  if (version != "1.0" && version != "1.1") Refuse(node, "spec \"" + version + "\": only device files of spec 1.0 and 1.1 are read");
}

InstrumentDescription ResourceOf(const YAML::Node& key, const YAML::Node& value, const std::string& directory,
                                 const std::map<std::string, DeviceDefinition>& devices) {
  InstrumentDescription instrument;
  instrument.name = KeyText(key);
  instrument.deviceFile = true;
  ServeAs(key, instrument.name, directory, &instrument);
  if (!value.IsMap()) Refuse(value, "resource " + instrument.name + " must be a mapping with the key device");
  for (const auto& item : value) {
    const std::string field = KeyText(item.first);
    if (field != "device") {
      Refuse(item.first, "resource " + instrument.name + ": " + field + " is not served (only device, of this file)");
    }
    const auto found = devices.find(Text(item.second, field));
    if (found == devices.end()) Refuse(item.second, "no device " + item.second.as<std::string>() + " in devices");
    instrument.model = found->second;
  }
  if (!value["device"]) Refuse(value, "resource " + instrument.name + " needs its device");
  instrument.dialogues = instrument.model.dialogues;
  // A device without an eom for this interface leaves the instrument's default termination in
  // place.
  const auto eom = instrument.model.eom.find(EomKind(instrument.transport));
  if (eom != instrument.model.eom.end()) instrument.termination = eom->second;
  return instrument;
}

}  // namespace

bool IsDeviceFile(const YAML::Node& root) {
  if (!root.IsMap()) return false;
  for (const auto& item : root) {
    // The scalar test comes first because as<std::string>() throws on a key that is a sequence or
    // mapping. The version itself is left to CheckSpec.
    if (item.first.IsScalar() && item.first.as<std::string>() == "spec") return true;
  }
  return false;
}

std::vector<InstrumentDescription> ReadDeviceFile(const YAML::Node& root, const std::string& directory) {
  std::map<std::string, DeviceDefinition> devices;
  YAML::Node resources;
  for (const auto& item : root) {
    const std::string key = KeyText(item.first);
    if (key == "spec") {
      CheckSpec(item.second);
    } else if (key == "devices") {
      if (!item.second.IsMap()) Refuse(item.second, "devices must be a mapping of names to device definitions");
      for (const auto& device : item.second) devices[KeyText(device.first)] = ReadDeviceDefinition(device.second);
    } else if (key == "resources") {
      resources = item.second;
    } else {
      Refuse(item.first, "unknown key " + key + " (a device file has spec, devices and resources)");
    }
  }
  if (!resources || !resources.IsMap() || resources.size() == 0) {
    Refuse(resources ? resources : root, "a device file needs resources: at least one resource name with its device");
  }
  std::vector<InstrumentDescription> instruments;
  std::map<std::string, std::string> vxi11Addresses;  // address -> resource
  for (const auto& item : resources) {
    InstrumentDescription instrument = ResourceOf(item.first, item.second, directory, devices);
    if (instrument.transport == Transport::kVxi11 &&
        !vxi11Addresses.emplace(instrument.address, instrument.name).second) {
      Refuse(item.first, "resource " + instrument.name + ": " + vxi11Addresses[instrument.address] +
                             " is the VXI-11 instrument of " + instrument.address +
                             " already (one per address: its portmapper has one core channel to give)");
    }
    instruments.push_back(std::move(instrument));
  }
  return instruments;
}

}  // namespace siminstr
