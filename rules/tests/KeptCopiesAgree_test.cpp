// The rules and the copies that must stay beside them say the same: the public header's TCPIP
// naming rule (which may include nothing of the tree), the types of the values the plug-in's
// items carry, as the driver's golden listing of its bags records them, and the stand-in VISA
// library's letter case, which it keeps as its own because it stands for a library from
// elsewhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "rules/CaseRules.h"
#include "rules/PropertyTagTable.h"
#include "rules/ResourceNames.h"
#include "simvisa/ResourceName.h"
#include "zuvisa/TcpipName.h"

namespace {

TEST(KeptCopiesAgree, TcpipNamesAreThePublicHeadersNames) {
  struct Case {
    const char* host;
    const char* device;
    uint32_t port;
  };
  const Case cases[] = {
      {"10.0.0.9", "", 0},        {"10.0.0.9", "inst0", 0}, {"lab-dmm", "hislip2", 0},
      {"127.0.0.1", "", 5025},    {"h", "inst3", 40213},    {"", "", 0},
      {"fe80::1", "inst0", 0},    {"host", "ignored", 1},   {"x", "", 4294967295u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zu::rules::TcpipResourceName(c.host, c.device, c.port),
              zuvisa::TcpipResourceName(std::string(c.host), std::string(c.device), c.port))
        << c.host << " " << c.device << " " << c.port;
  }
}

// "  0x0101D000 string \"ASRL10::INSTR\"": a tag and the word of its type.
TEST(KeptCopiesAgree, EveryTagOfTheDriversBagsHasTheTablesType) {
  std::ifstream golden(ZU_DRIVER_GOLDEN_BAGS);
  ASSERT_TRUE(golden) << ZU_DRIVER_GOLDEN_BAGS;
  std::string line;
  size_t checked = 0;
  while (std::getline(golden, line)) {
    std::istringstream fields(line);
    std::string number, type;
    if (line.rfind("  0x", 0) != 0 || !(fields >> number >> type)) continue;
    const auto tag = static_cast<uint32_t>(std::strtoul(number.c_str(), nullptr, 16));
    const zu::rules::TagEntry* entry = zu::rules::FindTag(tag);
    ASSERT_NE(entry, nullptr) << line;
    EXPECT_STREQ(zu::rules::TagTypeWord(entry->type), type.c_str()) << line;
    ++checked;
  }
  EXPECT_GT(checked, 1000u);
}

// Every byte, alone and in a name. The test runs in the "C" locale, where the stand-in's
// std::toupper folds ASCII alone; under a host's single-byte locale it would fold more.
TEST(KeptCopiesAgree, TheStandInFoldsLetterCaseAsTheRulesDo) {
  std::string everyByte;
  for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
  const std::string texts[] = {everyByte, "gpib0::5::instr", "tcpip0::Host-a::inst0::INSTR", "\xC3\xA4sRl1", ""};
  for (const std::string& text : texts) EXPECT_EQ(simvisa::ToUpperAscii(text), zu::rules::ToUpperAscii(text));
}

}  // namespace
