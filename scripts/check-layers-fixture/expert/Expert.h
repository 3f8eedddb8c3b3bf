// Fixture of scripts/check-layers.
#include "driver/Items.h"
