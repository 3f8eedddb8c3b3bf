// zu-siminstr: serves the simulated instruments of a YAML description as real endpoints
// (SCPI over TCP, SCPI on a pseudo-terminal, VXI-11 with its portmapper, HiSLIP) until
// SIGTERM or SIGINT.
//
//   zu-siminstr [--log FILE] DESCRIPTION.yaml
//
// Standard output gets one line per instrument once it listens, then "ready":
//   instrument NAME tcp ADDRESS PORT
//   instrument NAME pty LINK TERMINAL
//   instrument NAME vxi11 ADDRESS DEVICE CORE-PORT PORTMAPPER-PORT
//   instrument NAME hislip ADDRESS PORT
//   ready
// Each request is logged as one line on standard error, or appended to FILE.
// Exit status: 0 stopped by a signal, 1 the description or an endpoint failed (the reason
// on standard error), others from the parser (--help prints the usage and exits 0).
#pragma once

#include <ostream>

int RunSimInstr(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
