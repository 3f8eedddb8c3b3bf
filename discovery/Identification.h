// Asking an instrument who it is: "*IDN?" over a VXI-11 core channel, HiSLIP or a raw SCPI
// socket, each exchange ended by the run's deadline.
//
// Thread-safety: the functions share nothing; call them from any thread. Failures: an
// instrument that cannot be reached or does not answer gives an empty identification and
// the reason in `problem`.
#pragma once

#include <cstdint>
#include <string>

#include "discovery/Deadline.h"

namespace zu::discovery {

struct Identification {
  std::string text;     // the answer without its line end; empty when none came
  std::string problem;  // why there is none
};

// create_link to `device`, device_write of "*IDN?\n" with END, device_read until END,
// destroy_link; `corePort` is the core channel's port from the portmapper.
Identification IdentifyOverVxi11(const std::string& address, uint16_t corePort, const std::string& device,
                                 const Deadline& deadline);

// Initialize ("hislip0") and AsyncInitialize on two connections to `port`, then "*IDN?\n" as
// one DataEnd and the answer up to its DataEnd (at most 4 KiB); each message in one write.
Identification IdentifyOverHislip(const std::string& address, uint16_t port, const Deadline& deadline);

// "*IDN?\n" on a raw SCPI socket, the answer up to its newline.
Identification IdentifyOverSocket(const std::string& address, uint16_t port, const Deadline& deadline);

// The identification as shown: trailing CR/LF and blanks removed.
std::string TrimAnswer(std::string answer);

}  // namespace zu::discovery
