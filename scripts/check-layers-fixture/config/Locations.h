// Fixture of scripts/check-layers.
#pragma once
