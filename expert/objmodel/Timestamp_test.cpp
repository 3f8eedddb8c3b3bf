/*
 * Checks the conversions against known dates in both directions, the refusal of bad fields and of
 * years too large for 32 bits, and the binary fraction made from nanoseconds.
 */
#include "expert/objmodel/Timestamp.h"

#include <gtest/gtest.h>

namespace {

using zu::objmodel::FieldsToTimestamp;
using zu::objmodel::TimestampToFields;

struct CalendarCase {
  int64_t seconds;  // since 1904-01-01 UTC
  vqSysTimestampFields fields;
};

// The rows cover both epochs, leap days, a century year without one, and the second before 1904,
// which converts to fields but not back.
const CalendarCase kCalendar[] = {
    {0, {1904, 1, 1, 0, 0, 0}},
    {2082844800LL, {1970, 1, 1, 0, 0, 0}},
    {2082844800LL + 951782400, {2000, 2, 29, 0, 0, 0}},      // leap day of a 400-year
    {2082844800LL + 1709210096, {2024, 2, 29, 12, 34, 56}},
    {2082844800LL + 4107542399LL, {2100, 2, 28, 23, 59, 59}},  // 2100 is no leap year
    {-1, {1903, 12, 31, 23, 59, 59}},
};

TEST(Timestamp, CalendarFieldsInUtc) {
  for (const CalendarCase& c : kCalendar) {
    vqSysTimestampFields fields{};
    // The stamp carries half a second, which must not change any field.
    ASSERT_TRUE(TimestampToFields({0x8000000000000000ull, c.seconds}, &fields)) << c.seconds;
    EXPECT_EQ(fields.year, c.fields.year) << c.seconds;
    EXPECT_EQ(fields.month, c.fields.month) << c.seconds;
    EXPECT_EQ(fields.day, c.fields.day) << c.seconds;
    EXPECT_EQ(fields.hour, c.fields.hour) << c.seconds;
    EXPECT_EQ(fields.minute, c.fields.minute) << c.seconds;
    EXPECT_EQ(fields.second, c.fields.second) << c.seconds;

    // Starts non-zero, so the check below shows that the fraction is really written as 0.
    vqSysAttrTimestampUTC back{1, 1};
    if (c.fields.year >= 1904) {
      ASSERT_TRUE(FieldsToTimestamp(c.fields, &back)) << c.seconds;
      EXPECT_EQ(back.seconds, c.seconds);
      EXPECT_EQ(back.fraction, 0u);
    } else {
      EXPECT_FALSE(FieldsToTimestamp(c.fields, &back)) << "years before 1904 give no value";
    }
  }
}

TEST(Timestamp, FieldsOutOfRangeAreRefused) {
  // After the first row, each differs from a valid time in one field only; 2023-02-29 fails just
  // because of its year.
  const vqSysTimestampFields bad[] = {
      {-1, -1, -1, -1, -1, -1}, {2023, 2, 29, 0, 0, 0}, {2024, 13, 1, 0, 0, 0},
      {2024, 1, 0, 0, 0, 0},    {2024, 1, 1, 24, 0, 0}, {2024, 1, 1, 0, 60, 0},
      {2024, 1, 1, 0, 0, 60},   {2024, 0, 1, 0, 0, 0},
  };
  for (const auto& fields : bad) {
    vqSysAttrTimestampUTC stamp{};
    EXPECT_FALSE(FieldsToTimestamp(fields, &stamp))
        << fields.year << "-" << fields.month << "-" << fields.day << " " << fields.hour
        << ":" << fields.minute << ":" << fields.second;
  }
}

TEST(Timestamp, YearsBeyond32BitsAreRefused) {
  // The sevens show whether a refused call wrote anything.
  vqSysTimestampFields fields{7, 7, 7, 7, 7, 7};
  EXPECT_FALSE(TimestampToFields({0, INT64_MAX}, &fields));
  EXPECT_FALSE(TimestampToFields({0, INT64_MIN}, &fields));
  EXPECT_EQ(fields.year, 7);
}

TEST(Timestamp, FromUnixTime) {
  const vqSysAttrTimestampUTC stamp = zu::objmodel::TimestampFromUnix(0, 500000000);
  EXPECT_EQ(stamp.seconds, 2082844800);
  // Half a second is 2^63 in units of 2^-64, and the quarter below is 2^62.
  EXPECT_EQ(stamp.fraction, 0x8000000000000000ull);
  EXPECT_EQ(zu::objmodel::TimestampFromUnix(1, 0).fraction, 0u);
  EXPECT_EQ(zu::objmodel::TimestampFromUnix(1, 250000000).fraction, 0x4000000000000000ull);
}

}  // namespace
