// The description of the instruments zu-siminstr serves, read from YAML (format in
// README.md): for each, how it is reached (a TCP socket, a pseudo-terminal under a link
// name, the VXI-11 core channel with its portmapper, or HiSLIP) and what it answers.
//
// A description may define devices in pyvisa-sim's form (DeviceDefinition.h) in a `devices:`
// section for its instruments' `model:` key, or give `properties`, `channels` and an `error`
// mapping inline; and a pyvisa-sim device file (top-level `spec`) is read as it is, each of
// its resources becoming an instrument (DeviceFile.h).
//
// ReadInstrumentDescriptions throws SimInstrError (tools/siminstr/SimInstrError.h) naming the instrument, the key and
// the line for a description it cannot use: unknown keys, missing or duplicate names, a port
// out of range, two VXI-11 instruments on one address. Thread-safety: no shared state.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/siminstr/DeviceDefinition.h"

namespace siminstr {

enum class Transport { kTcp, kPty, kVxi11, kHislip };

struct InstrumentDescription {
  std::string name;
  Transport transport = Transport::kTcp;
  std::string address = "127.0.0.1";  // tcp, vxi11, hislip
  uint16_t port = 0;                   // tcp: the SCPI port; vxi11: the core channel; hislip (0: any free)
  std::string link;                    // pty: path of the symbolic link to the terminal
  std::string device = "inst0";        // vxi11: the device name create_link accepts
  uint32_t maxRecvSize = 1024;         // vxi11: what create_link offers
  uint16_t portmapperPort = 111;       // vxi11
  std::string idn = "zu-visa,zu-siminstr,0,1.0";
  std::vector<Dialogue> dialogues;
  std::optional<std::string> error;  // the answer to an unknown query (none: no answer)
  DeviceDefinition model;            // properties, channels, error registers and queues
  bool deviceFile = false;           // from a pyvisa-sim device file: answers as pyvisa-sim does
  Termination termination;           // the model's eom for this serve kind
};

// directory: where a device file's serial instruments put their links.
std::vector<InstrumentDescription> ReadInstrumentDescriptions(const std::string& yamlText,
                                                              const std::string& directory = ".");
// The eom entry ("TCPIP SOCKET", "TCPIP INSTR", "ASRL INSTR") a serve kind reads.
const char* EomKind(Transport transport);
const char* TransportName(Transport transport);

}  // namespace siminstr
