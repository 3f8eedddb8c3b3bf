// `visasys publish` and `visasys fleet`: a rack told to an MQTT broker, and every rack read
// back from it, under the topic layout of host/client/FleetTopics.h.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "host/commandline/Commands.h"

namespace visasys {

// Where the broker is and how to log in: --broker, --ca-file, --credentials.
struct BrokerRequest {
  std::string url;
  std::string caFile;
  std::string credentialsFile;
};

struct PublishRequest {
  BrokerRequest broker;
  std::string rack;  // empty: the host's name
};

struct FleetRequest {
  BrokerRequest broker;
  bool watch = false;
  std::string find;
};

struct FleetSubcommands {
  CLI::App* publish = nullptr;
  CLI::App* fleet = nullptr;
};

// Adds `publish` and `fleet` with their options to `app`.
FleetSubcommands AddFleetCommands(CLI::App& app, PublishRequest& publish, FleetRequest& fleet);

// Publishes the rack's items, its state and every change of the change feed until SIGINT,
// SIGTERM or SIGHUP on `signalFd` (blocked by the caller before the plug-in was loaded); then
// marks the rack offline and disconnects. Throws HostError: status 2 for a rack name that
// cannot be a topic level, 1 when the broker refuses the login.
void PublishRack(Context& context, const PublishRequest& request, int signalFd);

// Reads every rack's retained messages and prints the instruments (table or JSON); with
// `watch`, then prints each event and each rack going online or offline until a stop signal
// on `signalFd`. Loads no plug-in. Throws HostError: status 1 when the broker cannot be
// reached or refuses the login.
void ShowFleet(const FleetRequest& request, bool json, std::ostream& out, int signalFd);

}  // namespace visasys
