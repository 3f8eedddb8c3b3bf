/*
 * Checks the wording and the order of the change lines with one edit that mixes many kinds of
 * change. The state before is built as maps in memory, while the state after is written to a
 * temporary file and parsed, so the overload that takes a document is the one called.
 */
#include "rsrcidcache/CacheChanges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/testing/FileContents.h"
#include "foundation/testing/TempDir.h"

namespace {

std::string Document(const std::string& interfaces, const std::string& identifications) {
  return "<Root><Interfaces>" + interfaces + "</Interfaces><Identification>" + identifications +
         "</Identification></Root>\n";
}

// The lines go per interface, and read a record of four empty strings as none, where the
// cache thread's comparison sees a change in both.
TEST(CacheChangesTest, LinesPerInterfaceWithAnEmptyRecordReadAsNone) {
  zu::testing::TempDir dir;
  const std::string path = dir.File("rsrcid.xml");
  const RsrcIdentification scope{"Acme", "Scope", "7", "1.0"};
  const RsrcIdCacheFile::InterfaceMap interfacesBefore{
      {"GPIB0", {"GPIB0::5::INSTR", "GPIB0::7::INSTR"}},
      {"USB0", {"USB0::1::INSTR"}},
      {"TCPIP0", {"TCPIP0::Lab::INSTR"}}};
  // GPIB0::7::INSTR starts with an empty record, so the model it gets in the file reads as a first
  // identification, not as an update.
  const RsrcIdCacheFile::IdentificationMap identificationsBefore{
      {"GPIB0::5::INSTR", scope}, {"GPIB0::7::INSTR", {}}, {"USB0::1::INSTR", scope}};
  // GPIB0::7::INSTR moves from GPIB0 to GPIB1 and so gives both a removal and an addition. The
  // record of TCPIP0::Lab::INSTR is new but empty, and gives no line.
  zu::testing::WriteFile(
      path,
      Document(R"(<Interface Name="GPIB0"><Resource Name="GPIB0::5::INSTR"/></Interface>)"
               R"(<Interface Name="GPIB1"><Resource Name="GPIB0::7::INSTR"/></Interface>)"
               R"(<Interface Name="USB0"><Resource Name="usb0::1::instr"/></Interface>)"
               R"(<Interface Name="TCPIP0"/>)",
               R"(<Resource Name="GPIB0::5::INSTR"/>)"
               R"(<Resource Name="GPIB0::7::INSTR" Model="Meter"/>)"
               R"(<Resource Name="TCPIP0::Lab::INSTR"/>)"));
  const RsrcIdCacheFile after(path, false);
  ASSERT_FALSE(after.WasUnreadable());
  EXPECT_EQ(CacheChanges(interfacesBefore, identificationsBefore, after),
            (std::vector<std::string>{"removed GPIB0::7::INSTR from GPIB0",
                                      "removed TCPIP0::Lab::INSTR from TCPIP0",
                                      "added GPIB0::7::INSTR to GPIB1",
                                      "updated the names of USB0",
                                      "removed the identification of GPIB0::5::INSTR",
                                      "removed the identification of USB0::1::INSTR",
                                      "identified GPIB0::7::INSTR"}));
  // A document compared with its own maps gives no lines, even though it holds empty records.
  EXPECT_TRUE(CacheChanges(after.Interfaces(), after.Identifications(), after).empty());
}

}  // namespace
