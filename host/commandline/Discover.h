// `visasys discover`: finds LAN instruments (zu::discovery), shows which are configured,
// and with --add configures the new ones through the expert's create/delete interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/commandline/Commands.h"

namespace visasys {

struct DiscoverRequest {
  std::vector<std::string> interfaces;
  uint32_t timeoutMs = 1000;
  bool mdns = false;
  bool add = false;
  std::string aliasPrefix = "lan";
};

// Adds the `discover` subcommand with its options to `app`.
CLI::App* AddDiscoverCommand(CLI::App& app, DiscoverRequest& request);

// Runs discovery, prints the table (or JSON), and adds what is new when asked. Throws
// HostError: kExitUsage for an interface that is not there, kExitRefused when any addition
// was refused (after all were tried and reported).
void DiscoverInstruments(Context& context, const DiscoverRequest& request);

}  // namespace visasys
