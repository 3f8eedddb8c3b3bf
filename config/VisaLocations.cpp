#include "config/VisaLocations.h"

#include <atomic>

#include "foundation/visa/VisaLibrary.h"

namespace visacfg {
namespace {

const VisaLocations kReal = {
    .visaConfigIniPath = ::visaConfigIniPath,
    .visaFrameworkPath = ::visaFrameworkPath,
    .visaResourceIdPath = ::visaResourceIdPath,
};

std::atomic<const VisaLocations*> current{&kReal};

}  // namespace

const VisaLocations& RealVisaLocations() { return kReal; }

const VisaLocations& Locations() { return *current.load(std::memory_order_acquire); }

ScopedVisaLocations::ScopedVisaLocations(const VisaLocations& locations)
    : previous_(current.exchange(&locations, std::memory_order_acq_rel)) {}

ScopedVisaLocations::~ScopedVisaLocations() { current.store(previous_, std::memory_order_release); }

}  // namespace visacfg
