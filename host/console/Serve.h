// `visasys serve`: the web console. An HTTP server on the expert the tool has loaded: the
// page (compiled in), the JSON API of the commands, and the change notices as Server-Sent
// Events. Runs until SIGINT, SIGTERM or SIGHUP arrives on `signalFd` (a signalfd for them,
// blocked before the plug-in was loaded, as for `watch`).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <ostream>

#include "host/client/Plugin.h"
#include "host/console/DiscoverRoute.h"

namespace visasys::serve {

struct ServeOptions {
  std::string listen;                // ADDR:PORT; empty: kDefaultListen
  std::optional<std::string> token;  // required on any other address; generated when not given
  std::optional<std::string> tokenFile;  // the token's file, instead of `token`
  std::vector<std::string> origins;  // further origins that are the server's own (a TLS proxy)
  DiscoverFunction discover;         // POST /api/discover; empty: no discovery
};

// Serves `expert`. Prints "visasys: console at http://ADDR:PORT/" (and, with a token, the
// address that logs in) on `out` once it listens. Throws HostError when it cannot listen.
void Serve(Expert& expert, std::ostream& out, const ServeOptions& options, int signalFd);

}  // namespace visasys::serve
