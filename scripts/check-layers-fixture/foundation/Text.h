// Fixture of scripts/check-layers: an include against the order.
#include "driver/Items.h"
#include "rules/CaseRules.h"
