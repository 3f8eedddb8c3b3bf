/*
 * Checks the bits looked up from whole resource names, and that repeated fills leave the table at
 * its seven rows.
 */
#include "expert/objmodel/RsrcClassTable.h"

#include <gtest/gtest.h>

namespace {

using zu::objmodel::GetRsrcClassBit;

TEST(RsrcClassTable, BitsOfResourceNames) {
  // The table starts empty, and the rows that expect a bit would get 0 without this call. The
  // order of the tests does not matter, as each fills the table itself.
  zu::objmodel::FillRsrcClassTable();
  struct Case {
    const wchar_t* name;
    uint32_t bit;
  } cases[] = {
      {L"GPIB0::5::INSTR", 1},
      {L"PXI0::1::BACKPLANE", 2},
      {L"VXI0::MEMACC", 4},
      {L"GPIB0::INTFC", 8},
      {L"GPIB0::SERVANT", 16},
      {L"TCPIP0::10.0.0.1::5025::SOCKET", 32},
      {L"USB0::0x1234::0x5678::SN::RAW", 64},
      {L"GPIB0::5::instr", 0},  // case matters
      {L"GPIB0::5::INSTR ", 0},
      {L"GPIB0::5::", 0},
      {L"INSTR", 0},  // no ':'
      {L"", 0},
      {nullptr, 0},
      {L"visa://host/GPIB0::5::INSTR", 0},
      {L"VISA://host/GPIB0::5::INSTR", 1},  // only the exact prefix is remote
      {L"ASRL1::INSTR::SOCKET", 32},       // the last word counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetRsrcClassBit(c.name), c.bit) << (c.name ? c.name : L"(null)");
  }
}

TEST(RsrcClassTable, FilledOnce) {
  zu::objmodel::FillRsrcClassTable();
  // The second call finds rows and returns early.
  zu::objmodel::FillRsrcClassTable();
  EXPECT_EQ(zu::objmodel::RsrcClassTableSize(), 7u);
}

}  // namespace
