// Conversion between boundary timestamps (seconds since 1904-01-01 00:00:00 UTC plus a
// binary fraction) and calendar fields in UTC. Whole seconds only: the fraction is dropped
// when converting to fields and 0 when converting back. Pure functions, any thread.
#pragma once

#include <cstdint>

#include "zuvisa/PropertyValues.h"

namespace zu::objmodel {

// Seconds between 1904-01-01 and 1970-01-01.
inline constexpr int64_t kSecondsFrom1904To1970 = 2082844800;

// Calendar fields of `stamp`; false (fields untouched) when the year does not fit 32 bits.
bool TimestampToFields(const vqSysAttrTimestampUTC& stamp, vqSysTimestampFields* fields);

// The timestamp of `fields`; false when a field is out of its range (month 1..12, day valid
// for the month, hour 0..23, minute and second 0..59) or the year is before 1904.
bool FieldsToTimestamp(const vqSysTimestampFields& fields, vqSysAttrTimestampUTC* stamp);

// Seconds and nanoseconds since 1970-01-01 UTC as a timestamp.
vqSysAttrTimestampUTC TimestampFromUnix(int64_t seconds, uint32_t nanoseconds);

}  // namespace zu::objmodel
