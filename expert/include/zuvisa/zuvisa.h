// Everything of the host boundary in one include.
#pragma once

#include "zuvisa/BStr.h"
#include "zuvisa/Enumerators.h"
#include "zuvisa/Expert.h"
#include "zuvisa/Guid.h"
#include "zuvisa/InterfaceIds.h"
#include "zuvisa/PluginEntry.h"
#include "zuvisa/PropertyBag.h"
#include "zuvisa/PropertyValues.h"
#include "zuvisa/Result.h"
#include "zuvisa/Sinks.h"
#include "zuvisa/Unknown.h"
