/*
 * Feeds configuration text to ParseVisaConfiguration and compares the aliases, network resources
 * and serial settings that come out. The inputs are built in memory, from a well-formed file
 * through limits, split values, escapes and line ends to garbage. The parser returns no error, so
 * rejected input shows only as entries that are missing or numbers that are -1.
 */
#include "simvisa/VisaConfigFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simvisa/ResourceName.h"

namespace simvisa {
namespace {

using Aliases = std::vector<std::pair<std::string, std::string>>;

TEST(VisaConfigFileTest, ReadsAliasesNetworkResourcesAndSerialSettings) {
  VisaConfiguration c = ParseVisaConfiguration(
      "; written by the configuration tool\n"
      "[ALIASES]\n"
      "NumAliases=3\n"
      "Alias0=\"'scope','GPIB0::5::INSTR'\"\n"
      "Alias1=\"'dmm','TCPIP0::10.0.0.2::inst0::INSTR'\"\n"
      "Alias2=\"'port','ASRL1::INSTR'\"\n"
      "[TCPIP-RSRCS]\n"
      "SynchronizeAllSocket=0\n"
      "NumOfResources=2\n"
      "Name0=\"TCPIP0::10.0.0.2::inst0::INSTR\"\n"
      "Enabled0=1\n"
      "Name1=\"TCPIP0::127.0.0.1::5025::SOCKET\"\n"
      "[ASRL-ENET-RSRCS]\n"
      "NumOfResources=1\n"
      "Name0=\"ASRL10::ts.lab::4001::INSTR\"\n"
      "BaudRate0=19200\n"
      "DataBits0=7\n"
      "Parity0=2\n"
      "StopBits0=20\n"
      "FlowCtrl0=1\n"
      "[ASRL-RSRC-ALIAS]\n"
      "NumOfResources=1\n"
      "Name0=\"ASRL1::INSTR\"\n"
      "SystemName0=\"/dev/ttyS0\"\n"
      "BaudRate0=115200\n"
      "Parity0=x\n");
  EXPECT_EQ(c.aliases, (Aliases{{"scope", "GPIB0::5::INSTR"},
                                {"dmm", "TCPIP0::10.0.0.2::inst0::INSTR"},
                                {"port", "ASRL1::INSTR"}}));
  // Entries of TCPIP-RSRCS come before those of ASRL-ENET-RSRCS, whatever the order of the
  // sections in the file. ASRL1 is absent because its system name starts with a slash, which marks
  // a local device.
  EXPECT_EQ(c.networkResources,
            (std::vector<std::string>{"TCPIP0::10.0.0.2::inst0::INSTR",
                                      "TCPIP0::127.0.0.1::5025::SOCKET",
                                      "ASRL10::ts.lab::4001::INSTR"}));
  // The map is keyed by the upper-case canonical name, while networkResources keeps the spelling
  // of the file. The count is asserted first because operator[] would insert a default entry for a
  // missing key.
  ASSERT_EQ(c.serial.count("ASRL10::TS.LAB::4001::INSTR"), 1u);
  const ConfiguredSerialSettings& enet = c.serial["ASRL10::TS.LAB::4001::INSTR"];
  EXPECT_EQ(enet.baudRate, 19200);
  EXPECT_EQ(enet.dataBits, 7);
  EXPECT_EQ(enet.parity, 2);
  EXPECT_EQ(enet.stopBits, 20);
  EXPECT_EQ(enet.flowControl, 1);
  // A local port is configured but not listed; a malformed number reads as none.
  const ConfiguredSerialSettings& local = c.serial["ASRL1::INSTR"];
  EXPECT_EQ(local.baudRate, 115200);
  // Parity0 is present but not a number and DataBits0 is not in the section; both read as -1.
  EXPECT_EQ(local.parity, -1);
  EXPECT_EQ(local.dataBits, -1);
}

TEST(VisaConfigFileTest, CountsLimitEntriesAndMalformedOnesAreSkipped) {
  // NumAliases=4 admits the indexes 0 to 3. Alias2 has no quoted pair and is dropped without
  // ending the list, and Alias4 and Alias04 both mean index 4, which is not below the count.
  VisaConfiguration c = ParseVisaConfiguration(
      "[ALIASES]\n"
      "NumAliases=4\n"
      "Alias0=\"'a','GPIB0::1::INSTR'\"\n"
      "Alias1='b','GPIB0::2::INSTR'\n"  // without the double quotes
      "Alias2=\"no quotes at all\"\n"
      "Alias3=\"'d','GPIB0::4::INSTR'\"\n"
      "Alias4=\"'e','GPIB0::5::INSTR'\"\n"  // beyond NumAliases
      "Alias04=\"'f','GPIB0::6::INSTR'\"\n"
      "[TCPIP-RSRCS]\n"
      "NumOfResources=-1\n"
      "Name0=\"TCPIP0::h::inst0::INSTR\"\n");
  EXPECT_EQ(c.aliases, (Aliases{{"a", "GPIB0::1::INSTR"},
                                {"b", "GPIB0::2::INSTR"},
                                {"d", "GPIB0::4::INSTR"}}));
  // A minus sign is not accepted in a count, so -1 reads as 0 and Name0 is out of range although
  // it is well formed.
  EXPECT_TRUE(c.networkResources.empty());
}

TEST(VisaConfigFileTest, JoinsValuesSplitOverSeveralLines) {
  // The plug-in's writer splits long lines into quoted pieces "Key LineNNNN".
  std::string host(300, 'h');
  std::string name = "TCPIP0::" + host.substr(0, 200) + "::inst0::INSTR";
  // The value has 231 characters: 8 before the name, 222 in it and the closing quote. Cutting at
  // 150 and 200 gives pieces of 150, 50 and 31, each with double quotes that must go before the
  // pieces are joined.
  std::string value = "'long','" + name + "'";
  VisaConfiguration c = ParseVisaConfiguration(
      "[ALIASES]\n"
      "NumAliases=1\n"
      "Alias0 Line0001=\"" + value.substr(0, 150) + "\"\n"
      "Alias0 Line0002=\"" + value.substr(150, 50) + "\"\n"
      "Alias0 Line0003=\"" + value.substr(200) + "\"\n");
  ASSERT_EQ(c.aliases.size(), 1u);
  EXPECT_EQ(c.aliases[0].first, "long");
  EXPECT_EQ(c.aliases[0].second, name);
}

TEST(VisaConfigFileTest, UndoesTheWritersEscapes) {
  // The doubled backslashes put \x2d and \x31 into the text, which stand for a minus sign and the
  // digit 1. The b after \x2d is a hexadecimal digit too, so the test also shows that an escape
  // takes exactly two digits.
  VisaConfiguration c = ParseVisaConfiguration(
      "[ALIASES]\nNumAliases=1\nAlias0=\"'a\\x2db','GPIB0::\\x31::INSTR'\"\n");
  ASSERT_EQ(c.aliases.size(), 1u);
  EXPECT_EQ(c.aliases[0], (std::pair<std::string, std::string>{"a-b", "GPIB0::1::INSTR"}));
}

TEST(VisaConfigFileTest, LineEndsOfEveryKindAndNulBytes) {
  const std::string body[] = {"[ALIASES]", "NumAliases=1", "Alias0=\"'x','ASRL2::INSTR'\""};
  // The two-character ends must count as one line end each, in either order.
  for (const char* end : {"\n", "\r\n", "\r", "\n\r"}) {
    std::string text;
    for (const std::string& line : body) text += line + end;
    VisaConfiguration c = ParseVisaConfiguration(text);
    ASSERT_EQ(c.aliases.size(), 1u) << "line end " << static_cast<int>(end[0]);
    EXPECT_EQ(c.aliases[0].second, "ASRL2::INSTR");
  }
  // The NUL is appended as a single char, since a string literal would be cut off there. Only if
  // it ends the line does Alias0 start a line of its own and the count read as 1.
  std::string withNul = std::string("[ALIASES]\nNumAliases=1") + '\0' +
                        "Alias0=\"'x','ASRL2::INSTR'\"\n";
  EXPECT_EQ(ParseVisaConfiguration(withNul).aliases.size(), 1u);
}

TEST(VisaConfigFileTest, GarbageReadsAsWhatIsSound) {
  std::string hugeLine(100000, 'x');
  std::string binary;
  // Starts at 1 because NUL bytes have their own check in the test above.
  for (int i = 1; i < 256; ++i) binary += static_cast<char>(i);
  VisaConfiguration c = ParseVisaConfiguration(
      "[ALIASES\n" + hugeLine + "\n=novalue\n[]\n" + binary + "\n" +
      "[ALIASES]\nNumAliases=99999999999999999999\nAlias0=\"'a','GPIB0::1::INSTR'\"\n"
      "Alias1=\"'','GPIB0::2::INSTR'\"\nAlias2=\"'b',''\"\n[TCPIP-RSRCS]\nNumOfResources=2\n"
      "Name0=\"not a name\"\nName1=\"" + hugeLine + "\"\n");
  // The count has twenty digits and the parser takes at most ten, so even the well-formed Alias0
  // is left out.
  EXPECT_TRUE(c.aliases.empty());  // a count that does not fit is no count
  // Both indexes are below the count of 2 here; the entries fall out because neither text parses
  // as a resource name.
  EXPECT_TRUE(c.networkResources.empty());
  EXPECT_TRUE(ParseVisaConfiguration("").aliases.empty());
}

}  // namespace
}  // namespace simvisa
