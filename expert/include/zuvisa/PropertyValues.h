// Property tags, value type codes and the value records that cross the boundary in bags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// A property tag: an opaque 32-bit number (their meaning belongs to the item model).
using PropertyTag = uint32_t;
static_assert(sizeof(PropertyTag) == 4);

// The type codes GetType reports.
enum vqSysPropertyType : int32_t {
  vqSysPropertyTypeBool = 1,       // read and written as int32_t, stored as 0 or 1
  vqSysPropertyTypeLong = 2,       // int32_t
  vqSysPropertyTypeULong = 3,      // uint32_t
  vqSysPropertyTypeDouble = 4,     // double
  vqSysPropertyTypeGuid = 5,       // GUID
  vqSysPropertyTypeString = 6,     // CzuBStr
  vqSysPropertyTypeTimestamp = 7,  // vqSysAttrTimestampUTC
};
static_assert(sizeof(vqSysPropertyType) == 4 && sizeof(double) == 8);

// A point in time: a 64-bit binary fraction of a second, then whole seconds since
// 1904-01-01 00:00:00 UTC.
struct vqSysAttrTimestampUTC {
  uint64_t fraction;
  int64_t seconds;
};
static_assert(sizeof(vqSysAttrTimestampUTC) == 16 && offsetof(vqSysAttrTimestampUTC, fraction) == 0 &&
                  offsetof(vqSysAttrTimestampUTC, seconds) == 8,
              "timestamps are 16 bytes: fraction, then seconds");
static_assert(alignof(vqSysAttrTimestampUTC) == 8, "64-bit fields are 8-aligned on both targets");

// Calendar fields of a timestamp in UTC, as GetTimestampFields reports them (all -1 when the
// value could not be converted).
struct vqSysTimestampFields {
  int32_t year;    // full year, e.g. 2024
  int32_t month;   // 1..12
  int32_t day;     // 1..31
  int32_t hour;    // 0..23
  int32_t minute;  // 0..59
  int32_t second;  // 0..59
};
static_assert(sizeof(vqSysTimestampFields) == 24 && offsetof(vqSysTimestampFields, second) == 20);
static_assert(std::is_trivially_copyable_v<vqSysAttrTimestampUTC> &&
              std::is_trivially_copyable_v<vqSysTimestampFields>);
