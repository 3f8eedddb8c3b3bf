// Fixture of scripts/check-layers: the configuration layer, which the expert reaches only
// through the driver.
#include "config/Locations.h"
