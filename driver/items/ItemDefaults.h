// The properties every item starts from, whoever describes it (the driver from VISA and the
// configuration file, the expert from the identification cache alone).
//
// Bag writes that fail are thrown as their code (a long); std::bad_alloc as usual.
// Thread-safety: the bag's own.
#pragma once

#include "zuvisa/PropertyBag.h"

namespace zu::driver::items {

// Tag101C, Tag1037, Tag102A, Tag1054 at their fixed values; neither backplane nor device, not
// present, no identification (empty texts, model number 0), not a Quendrix product.
void WriteItemDefaults(IvqSysPropertyBag4* bag);

// The same defaults, each only where the bag holds no value of its tag yet: a fill that
// writes its own values first and completes the defaults after writes each tag once.
void CompleteItemDefaults(IvqSysPropertyBag4* bag);

}  // namespace zu::driver::items
