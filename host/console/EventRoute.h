// GET /api/events: each stream a subscription of the hub, sent by the transport as a
// long-lived answer (web/README.md, Events); 503 when the hub has all the streams it takes.
#pragma once

#include "host/client/ChangeEvent.h"
#include "host/console/EventHub.h"
#include "host/console/Router.h"

namespace visasys::serve {

// `hub` outlives the router's use.
void AddEventRoute(Router& router, EventHub& hub);

// One event of the change feed to every stream: named by its source (notice, file, edit,
// problem), its data as ChangeEventJson.
void PublishChange(EventHub& hub, const ChangeEvent& event);

}  // namespace visasys::serve
