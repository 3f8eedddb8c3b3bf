// Fixture of scripts/check-layers: the allowed exception, then an include against the order.
#include "expert/objmodel/Bag.h"
#include "expert/Expert.h"
#include <vector>
