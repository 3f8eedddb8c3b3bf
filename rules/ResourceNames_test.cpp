#include "rules/ResourceNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zu::rules;

TEST(ResourceNames, TakesNamesApart) {
  struct Case {
    const char* name;
    std::vector<std::string> fields;
    const char* interface;
    const char* resourceClass;
  };
  const Case cases[] = {
      {"GPIB0::5::INSTR", {"GPIB0", "5", "INSTR"}, "GPIB0", "INSTR"},
      {"tcpip0::h::5025::socket", {"tcpip0", "h", "5025", "socket"}, "tcpip0", "SOCKET"},
      {"USB0::0x1::0x2::S::0::RAW", {"USB0", "0x1", "0x2", "S", "0", "RAW"}, "USB0", "RAW"},
      {"PXI0::1::BACKPLANE", {"PXI0", "1", "BACKPLANE"}, "PXI0", "BACKPLANE"},
      {"GPIB1", {"GPIB1"}, "GPIB1", ""},
      {"", {""}, "", ""},
      {"A::::B::", {"A", "", "B", ""}, "A", ""},
      {"::x", {"", "x"}, "", "X"},
      // Only ASCII letters fold: the bytes of other letters stay as they are.
      {"ASRL1::instr\xC3\xA4", {"ASRL1", "instr\xC3\xA4"}, "ASRL1", "INSTR\xC3\xA4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResourceNameFields(c.name), c.fields) << c.name;
    EXPECT_EQ(InterfaceOf(c.name), c.interface) << c.name;
    EXPECT_EQ(ResourceClassOf(c.name), c.resourceClass) << c.name;
  }
}

TEST(ResourceNames, BuildsTcpipNames) {
  struct Case {
    std::string built;
    const char* name;
  };
  const Case cases[] = {
      {TcpipResourceName("10.0.0.9", "", 0), "TCPIP0::10.0.0.9::INSTR"},
      {TcpipResourceName("10.0.0.9", "inst1", 0), "TCPIP0::10.0.0.9::inst1::INSTR"},
      {TcpipResourceName("10.0.0.9", "inst1", 5025), "TCPIP0::10.0.0.9::5025::SOCKET"},
      {TcpipSocketName("127.0.0.1", 40213), "TCPIP0::127.0.0.1::40213::SOCKET"},
      {TcpipInstrName("lab"), "TCPIP0::lab::inst0::INSTR"},
      {TcpipInstrName("lab", "gpib0,5"), "TCPIP0::lab::gpib0,5::INSTR"},
      {HislipInstrName("10.1.1.1"), "TCPIP0::10.1.1.1::hislip0::INSTR"},
      {HislipInstrName("10.1.1.1", 3), "TCPIP0::10.1.1.1::hislip3::INSTR"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.built, c.name);
}

TEST(ResourceNames, ParsesTcpipNames) {
  struct Case {
    const char* name;
    bool parsed;
    const char* host;
    const char* device;
    uint32_t port;
  };
  const Case cases[] = {
      {"TCPIP0::10.0.0.9::INSTR", true, "10.0.0.9", "", 0},
      {"tcpip::lab::inst1::instr", true, "lab", "inst1", 0},
      {"TCPIP0::h::hislip0::INSTR", true, "h", "hislip0", 0},
      {"TCPIP0::127.0.0.1::5025::SOCKET", true, "127.0.0.1", "", 5025},
      {"TCPIP0::h::99999::socket", true, "h", "", 99999},
      {"TCPIP0::h::123456::SOCKET", false, "", "", 0},
      {"TCPIP0::h::50x::SOCKET", false, "", "", 0},
      {"TCPIP0::h::::SOCKET", false, "", "", 0},
      {"TCPIP0::h::::INSTR", false, "", "", 0},
      {"TCPIP0::::INSTR", false, "", "", 0},
      {"TCPIP0::h::SOCKET", false, "", "", 0},
      {"TCPIP0::h::a::b::INSTR", false, "", "", 0},
      {"TCPIPX::h::INSTR", false, "", "", 0},
      {"GPIB0::5::INSTR", false, "", "", 0},
      {"lan", false, "", "", 0},
  };
  for (const Case& c : cases) {
    const std::optional<TcpipNameParts> parts = ParseTcpipResourceName(c.name);
    ASSERT_EQ(parts.has_value(), c.parsed) << c.name;
    if (!parts) continue;
    EXPECT_EQ(parts->host, c.host) << c.name;
    EXPECT_EQ(parts->device, c.device) << c.name;
    EXPECT_EQ(parts->port, c.port) << c.name;
    // What the parts name again is the same resource.
    EXPECT_EQ(ComparableResourceName(TcpipResourceName(parts->host, parts->device, parts->port)),
              ComparableResourceName(c.name));
  }
}

TEST(ResourceNames, ComparableNamesOfOneResourceAreEqual) {
  struct Case {
    const char* name;
    const char* comparable;
  };
  const Case cases[] = {
      {"tcpip0::10.0.0.1::inst0::instr", "TCPIP0::10.0.0.1::INST0::INSTR"},
      {"TCPIP::10.0.0.1::INSTR", "TCPIP0::10.0.0.1::INST0::INSTR"},
      {"TCPIP0::10.0.0.1::INSTR", "TCPIP0::10.0.0.1::INST0::INSTR"},
      {"TCPIP1::10.0.0.1::INSTR", "TCPIP1::10.0.0.1::INST0::INSTR"},
      {"TCPIP::h::5025::SOCKET", "TCPIP0::H::5025::SOCKET"},
      {"TCPIP0::h::hislip0::INSTR", "TCPIP0::H::HISLIP0::INSTR"},
      {"TCPIP0::h", "TCPIP0::H"},
      {"gpib0::5::instr", "GPIB0::5::INSTR"},
      {"tcpip", "TCPIP0"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ComparableResourceName(c.name), c.comparable) << c.name;
}

}  // namespace
