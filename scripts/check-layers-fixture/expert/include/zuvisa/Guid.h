// Fixture of scripts/check-layers: a public header.
#include <cstdint>
