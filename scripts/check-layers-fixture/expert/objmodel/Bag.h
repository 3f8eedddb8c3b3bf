// Fixture of scripts/check-layers.
#include "foundation/Text.h"
