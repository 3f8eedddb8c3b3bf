/*
 * Converts between seconds since 1904 and calendar fields by way of a day number relative to 1970.
 * The two day-number functions are inverses built on years that start in March, and the public
 * functions add the time of day, the shift between the epochs and the range checks.
 */
#include "expert/objmodel/Timestamp.h"

#include <limits>

namespace zu::objmodel {
namespace {

// Proleptic Gregorian calendar on day numbers relative to 1970-01-01, computed in 400-year
// eras so that it is exact for every representable year.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// For 1970-01-01 the year becomes 1969, giving era 4, year 369 of the era and day 306 of the year.
// That is day 135080 of the era, and 4 * 146097 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // January and February count to the year before, which puts the leap day at the end of the year
  // where it shifts no other month.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = FloorDiv(year, 400);
  const int64_t yearOfEra = year - era * 400;
  const int64_t shiftedMonth = month > 2 ? month - 3 : month + 9;
  const int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int64_t* year, int64_t* month, int64_t* day) {
  days += 719468;
  const int64_t era = FloorDiv(days, 146097);
  const int64_t dayOfEra = days - era * 146097;
  // Leap days are taken out before dividing by 365. Day 1460, the leap day ending year 3, gives
  // 1459 / 365 = 3, where a plain division would give 4.
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  *month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1..12, as it indexes the table; FieldsToTimestamp tests it before calling.
int64_t DaysInMonth(int64_t year, int64_t month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool TimestampToFields(const vqSysAttrTimestampUTC& stamp, vqSysTimestampFields* fields) {
  const int64_t seconds = stamp.seconds;
  // Shift to 1970 without overflow by working on days and the second of the day separately.
  const int64_t days = FloorDiv(seconds, 86400) - kSecondsFrom1904To1970 / 86400;
  // Rounding down keeps this in 0..86399: -1 second is day -1 and second 86399, that is 23:59:59.
  const int64_t secondOfDay = seconds - FloorDiv(seconds, 86400) * 86400;
  int64_t year = 0, month = 0, day = 0;
  CivilFromDays(days, &year, &month, &day);
  // Tested before the first write, so a refused stamp leaves the fields untouched.
  if (year < std::numeric_limits<int32_t>::min() || year > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  fields->year = static_cast<int32_t>(year);
  fields->month = static_cast<int32_t>(month);
  fields->day = static_cast<int32_t>(day);
  fields->hour = static_cast<int32_t>(secondOfDay / 3600);
  fields->minute = static_cast<int32_t>(secondOfDay / 60 % 60);
  fields->second = static_cast<int32_t>(secondOfDay % 60);
  return true;
}

bool FieldsToTimestamp(const vqSysTimestampFields& fields, vqSysAttrTimestampUTC* stamp) {
  if (fields.year < 1904 || fields.month < 1 || fields.month > 12 || fields.day < 1 ||
      fields.day > DaysInMonth(fields.year, fields.month) || fields.hour < 0 ||
      fields.hour > 23 || fields.minute < 0 || fields.minute > 59 || fields.second < 0 ||
      fields.second > 59) {
    return false;
  }
  const int64_t days = DaysFromCivil(fields.year, fields.month, fields.day);
  stamp->seconds = days * 86400 + fields.hour * 3600 + fields.minute * 60 + fields.second +
                   kSecondsFrom1904To1970;
  stamp->fraction = 0;
  return true;
}

vqSysAttrTimestampUTC TimestampFromUnix(int64_t seconds, uint32_t nanoseconds) {
  vqSysAttrTimestampUTC stamp;
  stamp.seconds = seconds + kSecondsFrom1904To1970;
  // fraction = nanoseconds / 1e9 in units of 2^-64, as two 32-bit long divisions.
  const uint64_t billion = 1000000000u;
  // Below 2^30, so the shift by 32 fits 64 bits. For 500000000, high is 0x80000000 with no
  // remainder, and low is 0.
  const uint64_t ns = nanoseconds % billion;
  const uint64_t high = (ns << 32) / billion;
  const uint64_t low = (((ns << 32) % billion) << 32) / billion;
  stamp.fraction = (high << 32) | low;
  return stamp;
}

}  // namespace zu::objmodel
