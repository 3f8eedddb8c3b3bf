#include "zuvisa/TcpipName.h"

#include <gtest/gtest.h>

#include "rules/WideText.h"

namespace zu::driver::items {
namespace {

// The driver and the host tool build names narrow, the expert wide: both spell every form
// alike, the port winning over a device name.
TEST(TcpipNameTest, NarrowAndWideNamesAgreeForEveryForm) {
  const struct {
    const char* host;
    const char* device;
    uint32_t port;
    const char* name;
  } cases[] = {
      {"10.0.0.7", "", 0, "TCPIP0::10.0.0.7::INSTR"},
      {"scope.lab", "inst0", 0, "TCPIP0::scope.lab::inst0::INSTR"},
      {"psu.lab", "", 5025, "TCPIP0::psu.lab::5025::SOCKET"},
      {"psu.lab", "inst0", 65535, "TCPIP0::psu.lab::65535::SOCKET"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zuvisa::TcpipResourceName(std::string(c.host), std::string(c.device), c.port), c.name);
    EXPECT_EQ(zuvisa::TcpipResourceName(zu::dsc::Widen(c.host), zu::dsc::Widen(c.device), c.port),
              zu::dsc::Widen(c.name));
  }
}

}  // namespace
}  // namespace zu::driver::items
