/*
 * Runs both rules over tables of literal inputs and expected results, and names the input of a row
 * that fails.
 */
#include "driver/IdentificationText.h"

#include <gtest/gtest.h>

namespace zu::driver {
namespace {

// 4294967295 and 4294967296 lie on either side of the 32-bit limit, so the second gives 0.
TEST(ModelNumberTest, TakesTheOnlyNumberOfTheName) {
  const struct {
    const char* name;
    uint32_t expected;
  } cases[] = {
      {"34401A", 34401},     {"DSO-1204", 1204},   {"PXIe-4139", 4139},
      {"E5071C rev 2", 0},   {"MSO 4 Series 5", 0}, {"", 0},
      {"Scope", 0},          {"0042", 42},          {"4294967295", 4294967295u},
      {"4294967296", 0},     {"99999999999999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ModelNumberFromName(c.name), c.expected) << c.name;
}

// 1G2B and 12 4 are short enough to pad but hold a character that is no hexadecimal digit, so they
// stay unchanged.
TEST(SerialNumberTest, PadsShortHexadecimalSerialsToEightDigits) {
  const struct {
    const char* serial;
    const char* expected;
  } cases[] = {
      {"1A2B", "00001A2B"},     {"f", "0000000f"},         {"1234567", "01234567"},
      {"12345678", "12345678"}, {"123456789", "123456789"}, {"1G2B", "1G2B"},
      {"", ""},                 {"12 4", "12 4"},           {"MY4001", "MY4001"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormaliseSerialNumber(c.serial), c.expected) << c.serial;
}

}  // namespace
}  // namespace zu::driver
