// viParseRsrcEx through the library: expanded names, interfaces that exist, and aliases of
// the configuration file, also after the file changed.
#include <gtest/gtest.h>

#include <string>

#include "simvisa/LibraryFixture.h"

namespace simvisa {
namespace {

using testing::LibraryTest;

struct Parsed {
  ViStatus status = 0;
  uint16_t type = 0, number = 0;
  std::string rsrcClass, expanded, alias;
};

Parsed Parse(ViSession rm, const std::string& name) {
  Parsed p;
  char c[256], e[256], a[256];
  p.status = viParseRsrcEx(rm, name.c_str(), &p.type, &p.number, c, e, a);
  p.rsrcClass = c;
  p.expanded = e;
  p.alias = a;
  return p;
}

constexpr char kAliases[] =
    "[ALIASES]\n"
    "NumAliases=3\n"
    "Alias0=\"'scope','GPIB0::5::INSTR'\"\n"
    "Alias1=\"'Dmm','TCPIP::10.0.0.2'\"\n"
    "Alias2=\"'ghost','GPIB7::1::INSTR'\"\n";

TEST_F(LibraryTest, ParseExpandsNamesOnInterfacesThatExist) {
  Describe("interfaces: [GPIB0, ASRL3, USB0]\n"
           "resources:\n  PXI2::CHASSIS1::SLOT2::INSTR:\n");
  struct Case {
    const char* name;
    ViStatus status;
    uint16_t type, number;
    const char* rsrcClass;
    const char* expanded;
  } cases[] = {
      {"GPIB::5", kSuccess, kIntfGpib, 0, "INSTR", "GPIB0::5::INSTR"},
      {"asrl3", kSuccess, kIntfAsrl, 3, "INSTR", "ASRL3::INSTR"},
      {"USB::0x1::0x2::S", kSuccess, kIntfUsb, 0, "INSTR", "USB0::0x0001::0x0002::S::0::INSTR"},
      {"TCPIP::h", kSuccess, kIntfTcpip, 0, "INSTR", "TCPIP0::h::inst0::INSTR"},
      {"PXI2::1::BACKPLANE", kSuccess, kIntfPxi, 2, "BACKPLANE", "PXI2::1::BACKPLANE"},
      {"ASRL5::ts::4001::INSTR", kSuccess, kIntfAsrl, 5, "INSTR", "ASRL5::ts::4001::INSTR"},
      // A valid name on a board that does not exist: parsed, and said so.
      {"GPIB1::5", kErrorIntfNumNotConfigured, kIntfGpib, 1, "INSTR", "GPIB1::5::INSTR"},
      {"TCPIP1::h::5025::SOCKET", kErrorIntfNumNotConfigured, kIntfTcpip, 1, "SOCKET",
       "TCPIP1::h::5025::SOCKET"},
      {"VXI0::1", kErrorIntfNumNotConfigured, kIntfVxi, 0, "INSTR", "VXI0::1::INSTR"},
      // Not names; a single word is taken for an alias.
      {"GPIB0::99", kErrorInvRsrcName, 0, 0, "", ""},
      {"GPIB0::5 ::INSTR", kErrorInvRsrcName, 0, 0, "", ""},
      {"nosuchalias", kErrorRsrcNotFound, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p = Parse(rm_, c.name);
    EXPECT_EQ(p.status, c.status);
    EXPECT_EQ(p.type, c.type);
    EXPECT_EQ(p.number, c.number);
    EXPECT_EQ(p.rsrcClass, c.rsrcClass);
    EXPECT_EQ(p.expanded, c.expanded);
    EXPECT_EQ(p.alias, "");
  }
}

TEST_F(LibraryTest, AliasesResolveBothWaysIgnoringCase) {
  Describe("resources:\n  GPIB0::5::INSTR:\n");
  Configure(kAliases);
  Parsed p = Parse(rm_, "SCOPE");
  EXPECT_EQ(p.status, kSuccess);
  EXPECT_EQ(p.type, kIntfGpib);
  EXPECT_EQ(p.expanded, "GPIB0::5::INSTR");
  EXPECT_EQ(p.alias, "scope");
  // A name with an alias reports it; the alias's target may be written in any spelling.
  EXPECT_EQ(Parse(rm_, "gpib0::5").alias, "scope");
  EXPECT_EQ(Parse(rm_, "TCPIP0::10.0.0.2::inst0::INSTR").alias, "Dmm");
  EXPECT_EQ(Parse(rm_, "dmm").expanded, "TCPIP0::10.0.0.2::inst0::INSTR");
  // An alias of a board that does not exist.
  p = Parse(rm_, "ghost");
  EXPECT_EQ(p.status, kErrorIntfNumNotConfigured);
  EXPECT_EQ(p.expanded, "GPIB7::1::INSTR");

  // Opening by alias reaches the instrument, which knows its alias.
  ViSession vi = 0;
  ASSERT_EQ(viOpen(rm_, "Scope", 0, 0, &vi), kSuccess);
  EXPECT_EQ(Text(vi, kAttrRsrcName), "GPIB0::5::INSTR");
  EXPECT_EQ(Text(vi, kAttrAliasText), "scope");
  EXPECT_EQ(viClose(vi), kSuccess);
}

// A repeated alias, or a second alias of one resource: the first in file order counts. A
// resource reached through one of its aliases reports that alias.
TEST_F(LibraryTest, TheFirstOfRepeatedAliasesCounts) {
  Describe("resources:\n  GPIB0::5::INSTR:\n  GPIB0::6::INSTR:\n");
  Configure("[ALIASES]\nNumAliases=4\n"
            "Alias0=\"'scope','GPIB0::5::INSTR'\"\n"
            "Alias1=\"'Scope','GPIB0::6::INSTR'\"\n"
            "Alias2=\"'bench','gpib0::5'\"\n"
            "Alias3=\"'left','GPIB0::5 ::INSTR'\"\n");
  EXPECT_EQ(Parse(rm_, "SCOPE").expanded, "GPIB0::5::INSTR");
  EXPECT_EQ(Parse(rm_, "bench").alias, "bench");
  EXPECT_EQ(Parse(rm_, "GPIB0::5::INSTR").alias, "scope");
  EXPECT_EQ(Parse(rm_, "GPIB0::6::INSTR").alias, "Scope");
  EXPECT_EQ(Parse(rm_, "left").status, kErrorRsrcNotFound);  // its target is no name
  ViSession vi = 0;
  ASSERT_EQ(viOpen(rm_, "bench", 0, 0, &vi), kSuccess);
  EXPECT_EQ(Text(vi, kAttrRsrcName), "GPIB0::5::INSTR");
  EXPECT_EQ(Text(vi, kAttrAliasText), "bench");
  EXPECT_EQ(viClose(vi), kSuccess);
  ASSERT_EQ(viOpen(rm_, "gpib0::5", 0, 0, &vi), kSuccess);
  EXPECT_EQ(Text(vi, kAttrAliasText), "scope");
  EXPECT_EQ(viClose(vi), kSuccess);
}

// The interfaces of the configuration file's network resources exist while the file lists
// them, for every name on them.
TEST_F(LibraryTest, InterfacesOfConfiguredResourcesExistWhileConfigured) {
  const std::string configured =
      "[TCPIP-RSRCS]\nNumOfResources=1\nName0=\"TCPIP2::10.0.0.9::inst0::INSTR\"\n"
      "[ASRL-ENET-RSRCS]\nNumOfResources=1\nName0=\"ASRL12::INSTR\"\n";
  Configure(configured);
  const char* names[] = {"TCPIP2::10.0.0.1::5025::SOCKET", "tcpip2::other", "ASRL12::INSTR"};
  for (const char* name : names) EXPECT_EQ(Parse(rm_, name).status, kSuccess) << name;
  EXPECT_EQ(Parse(rm_, "TCPIP3::10.0.0.9").status, kErrorIntfNumNotConfigured);
  EXPECT_EQ(Parse(rm_, "ASRL13::INSTR").status, kErrorIntfNumNotConfigured);
  Configure("[TCPIP-RSRCS]\nNumOfResources=0\n");
  for (const char* name : names) {
    EXPECT_EQ(Parse(rm_, name).status, kErrorIntfNumNotConfigured) << name;
  }
}

TEST_F(LibraryTest, AliasesFollowEditsOfTheConfigurationFile) {
  Describe("resources:\n  GPIB0::5::INSTR:\n  GPIB0::6::INSTR:\n");
  Configure(kAliases);
  EXPECT_EQ(Parse(rm_, "scope").expanded, "GPIB0::5::INSTR");
  Configure("[ALIASES]\nNumAliases=1\nAlias0=\"'scope','GPIB0::6::INSTR'\"\n");
  EXPECT_EQ(Parse(rm_, "scope").expanded, "GPIB0::6::INSTR");
  EXPECT_EQ(Parse(rm_, "GPIB0::5::INSTR").alias, "");
  EXPECT_EQ(Parse(rm_, "dmm").status, kErrorRsrcNotFound);
  ViSession vi = 0;
  ASSERT_EQ(viOpen(rm_, "GPIB0::5::INSTR", 0, 0, &vi), kSuccess);
  EXPECT_EQ(Text(vi, kAttrAliasText), "");
  viClose(vi);
  testing::RewriteInPlace(iniPath_, "");
  EXPECT_EQ(Parse(rm_, "scope").status, kErrorRsrcNotFound);
}

}  // namespace
}  // namespace simvisa
