// Fixture of scripts/check-layers: the rules include nothing of the tree, not even the public
// headers, which every other folder may include.
#include "foundation/Text.h"
#include "zuvisa/Guid.h"
