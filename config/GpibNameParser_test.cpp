/*
 * Runs ParseGpibName over a table of names and compares the result code, then the fields, with the
 * expected row. A final call passes a null name.
 */
#include "config/GpibNameParser.h"

#include <gtest/gtest.h>

namespace {

// The codes are spelt out as numbers, so a changed VI_ constant would fail the table.
constexpr int32_t kOk = 0;
constexpr int32_t kNotFound = static_cast<int32_t>(0xBFFF0011u);
constexpr int32_t kInvalid = static_cast<int32_t>(0xBFFF0012u);

TEST(ParseGpibNameTest, Table) {
  const struct {
    const char* name;
    int32_t result;
    uint16_t board, primary, secondary;
    uint32_t isInterface;
  } cases[] = {
      {"GPIB0::5::INSTR", kOk, 0, 5, 0xFFFF, 0},
      {"gpib0::5", kOk, 0, 5, 0xFFFF, 0},
      {"GPIB1::4::2::INSTR", kOk, 1, 4, 2, 0},
      {"GPIB2::4::2", kOk, 2, 4, 2, 0},
      {"GPIB0::INTFC", kOk, 0, 0, 0xFFFF, 1},
      {"gpib3::intfc", kOk, 3, 0, 0xFFFF, 1},
      {"GPIB0", kOk, 0, 0, 0xFFFF, 1},
      {"GPIB::5::INSTR", kOk, 0, 5, 0xFFFF, 0},
      {"GPIB100::1::INSTR", kNotFound, 100, 1, 0xFFFF, 0},
      {"GPIB65536::1::INSTR", kNotFound, 0, 1, 0xFFFF, 0},  // not silently board 0
      {"GPIB0::31::INSTR", kInvalid, 0, 0, 0xFFFF, 0},
      {"GPIB0::5::INSTR::X", kInvalid, 0, 5, 0xFFFF, 0},
      {"GPIB0::5::31", kInvalid, 0, 5, 31, 0},
      {"GPIB0::::INSTR", kInvalid, 0, 0, 0xFFFF, 0},
      {"GPIB0::", kInvalid, 0, 0, 0xFFFF, 0},
      {"GPIB0::INSTR", kInvalid, 0, 0, 0xFFFF, 0},
      {"GPIBX", kInvalid, 0, 0, 0xFFFF, 0},
      {"GPIB", kInvalid, 0, 0, 0xFFFF, 0},
      {"ASRL1::INSTR", kInvalid, 0, 0, 0xFFFF, 0},
  };
  for (const auto& c : cases) {
    GpibNameFields fields;
    // A stale 99 that no row expects: it shows that the parser resets the fields, as "GPIB0" must
    // come back with primary 0.
    fields.primary = 99;
    ASSERT_EQ(ParseGpibName(c.name, &fields), c.result) << c.name;
    // The field columns of a kInvalid row are not compared; kNotFound rows go on, so
    // "GPIB100::1::INSTR" must still yield board 100 and primary 1.
    if (c.result == kInvalid) continue;
    EXPECT_EQ(fields.parsed, 1) << c.name;
    EXPECT_EQ(fields.board, c.board) << c.name;
    EXPECT_EQ(fields.primary, c.primary) << c.name;
    EXPECT_EQ(fields.secondary, c.secondary) << c.name;
    EXPECT_EQ(fields.isInterface, c.isInterface) << c.name;
  }
  GpibNameFields fields;
  EXPECT_EQ(ParseGpibName(nullptr, &fields), kInvalid);
}

}  // namespace
