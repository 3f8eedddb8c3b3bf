#include "driver/DriverCalls.h"

#include <gtest/gtest.h>

#include "foundation/testing/FaultInjection.h"

namespace zu::driver {
namespace {

ViStatus RefusedAttribute(ViObject, ViAttr, void*) { return VI_ERROR_NSUP_ATTR; }

TEST(DriverCallsTest, EveryCallHasItsSlotAndOverridesNest) {
  EXPECT_EQ(zu::testing::EmptySlots(RealDriverCalls()), 0u);
  EXPECT_EQ(&Calls(), &RealDriverCalls());
  DriverCalls refusing = RealDriverCalls();
  refusing.viGetAttribute = RefusedAttribute;
  {
    ScopedDriverCalls outer(refusing);
    uint16_t value = 0;
    EXPECT_EQ(Calls().viGetAttribute(1, VI_ATTR_INTF_TYPE, &value), VI_ERROR_NSUP_ATTR);
    {
      ScopedDriverCalls inner(RealDriverCalls());
      EXPECT_EQ(&Calls(), &RealDriverCalls());
    }
    EXPECT_EQ(&Calls(), &refusing);
  }
  EXPECT_EQ(&Calls(), &RealDriverCalls());
}

}  // namespace
}  // namespace zu::driver
