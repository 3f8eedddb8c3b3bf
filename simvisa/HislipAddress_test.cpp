#include "simvisa/HislipAddress.h"

#include <gtest/gtest.h>

namespace simvisa {
namespace {

struct DeviceCase {
  const char* device;
  bool hislip;
  const char* subAddress;
  uint16_t port;
};

const DeviceCase kDevices[] = {
    {"hislip0", true, "hislip0", 4880},        {"HiSLIP2", true, "HiSLIP2", 4880},
    {"hislip0,4881", true, "hislip0", 4881},   {"hislip0,65535", true, "hislip0", 65535},
    {"inst0", false, "", 0},                   {"gpib0,5", false, "", 0},
    {"hislip", false, "", 0},                  {"hislipA", false, "", 0},
    {"hislip0,", false, "", 0},                {"hislip0,0", false, "", 0},
    {"hislip0,65536", false, "", 0},           {"hislip0,48a", false, "", 0},
    {"hislip0,000004881", false, "", 0},
};

TEST(HislipAddressTest, TheDeviceFieldGivesSubAddressAndPort) {
  for (const DeviceCase& c : kDevices) {
    SCOPED_TRACE(c.device);
    HislipAddress address;
    ASSERT_EQ(ParseHislipDevice(c.device, &address), c.hislip);
    if (!c.hislip) continue;
    EXPECT_EQ(address.subAddress, c.subAddress);
    EXPECT_EQ(address.port, c.port);
  }
}

}  // namespace
}  // namespace simvisa
