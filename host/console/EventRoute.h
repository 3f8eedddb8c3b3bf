// GET /api/events: each stream a subscription of the hub, sent by the transport as a
// long-lived answer (web/README.md, Events); 503 when the hub has all the streams it takes.
#pragma once

#include "host/console/EventHub.h"
#include "host/console/Router.h"

namespace visasys::serve {

// `hub` outlives the router's use.
void AddEventRoute(Router& router, EventHub& hub);

}  // namespace visasys::serve
