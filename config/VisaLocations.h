// VisaLocations: the table of the VISA library's location functions, which say where the
// configuration file, the framework directory (with the passports beside it) and the resource
// identification cache lie.
//
// The store and the expert ask the library only through this table, so that a test can point
// them at a file of its own without changing the environment. Production code never changes
// the table.
//
// Thread-safety: reading the table is safe from any thread. ScopedVisaLocations installs an
// override with an atomic pointer swap; install it while no other thread asks for a location.
#pragma once

#include <cstdint>

namespace visacfg {

// Each fills a buffer of at least kVisaBufferSize bytes with a NUL-terminated path and
// returns a negative value on failure (foundation/visa/VisaLibrary.h).
struct VisaLocations {
  int32_t (*visaConfigIniPath)(char* buffer);
  int32_t (*visaFrameworkPath)(char* buffer);
  int32_t (*visaResourceIdPath)(char* buffer);
};

// The library's own functions.
const VisaLocations& RealVisaLocations();

// The table in use: RealVisaLocations() unless a test installed another.
const VisaLocations& Locations();

// Installs `locations` for the lifetime of the object and restores the previous table after.
// `locations` must outlive the object. Scopes nest (last in, first out).
class ScopedVisaLocations {
 public:
  explicit ScopedVisaLocations(const VisaLocations& locations);
  ~ScopedVisaLocations();
  ScopedVisaLocations(const ScopedVisaLocations&) = delete;
  ScopedVisaLocations& operator=(const ScopedVisaLocations&) = delete;

 private:
  const VisaLocations* previous_;
};

}  // namespace visacfg
