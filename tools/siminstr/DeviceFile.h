// A pyvisa-sim device file (spec 1.0 or 1.1) as zu-siminstr's instruments: each entry of
// `resources` becomes an instrument named by its resource name, served as the name asks and
// answering as its device of `devices` defines (DeviceDefinition.h), with the eom of that
// interface:
//   TCPIP[n]::HOST::PORT::SOCKET     tcp on HOST, PORT (0: a free one)
//   TCPIP[n]::HOST[:PORT][::NAME]::INSTR   vxi11 on HOST, device NAME (default inst0), the
//                                     core channel on PORT (default a free one)
//   ASRLn::INSTR                     pty, its link DIRECTORY/ASRLn
// HOST is localhost (127.0.0.1) or a numeric address. Other resources (USB, GPIB, VXI, PXI,
// TCPIP hislip devices), a device in another file, an unknown key, a spec version other than
// 1.0 or 1.1 are refused with SimInstrError "line N: ...". Every device of the file is read
// and checked, also one no resource names. Thread-safety: no shared state.
#pragma once
#include <yaml-cpp/yaml.h>

#include <string>
#include <vector>

#include "tools/siminstr/InstrumentDescription.h"

namespace siminstr {

// Whether root is a device file: a mapping with the key spec.
bool IsDeviceFile(const YAML::Node& root);
std::vector<InstrumentDescription> ReadDeviceFile(const YAML::Node& root, const std::string& directory);

}  // namespace siminstr
