// The host names of an operation looked up side by side: numeric addresses never reach the
// resolver, a name met twice is looked up once, the wait is one for all names, and a lookup
// the operation gives up stays valid for the C library until it ends.
#include "driver/HostAddressLookups.h"

#include <chrono>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "driver/DriverCalls.h"
#include "driver/FakeHostLookups.h"

namespace zu::driver {
namespace {

using testing::FakeHostLookups;
using testing::WithFakeHostLookups;

const DriverCalls kFakeCalls = WithFakeHostLookups(RealDriverCalls());

class HostAddressLookupsTest : public ::testing::Test {
 protected:
  ScopedDriverCalls calls_{kFakeCalls};
};

TEST_F(HostAddressLookupsTest, EachNameGetsItsAddressOrNoneAndNumericOnesNeverReachTheResolver) {
  FakeHostLookups resolver({{"lab.example", "10.0.0.99"},
                            {"gone.example", ""},
                            {"any.example", "0.0.0.0"},
                            {"all.example", "255.255.255.255"}});
  const struct {
    const char* host;
    const char* address;
    int lookups;  // that reach the resolver
  } cases[] = {
      {"lab.example", "10.0.0.99", 1}, {"gone.example", "", 1},      {"any.example", "", 1},
      {"all.example", "", 1},          {"10.0.0.7", "10.0.0.7", 0},  {"10.1", "10.0.0.1", 0},
      {"127.0.0.1", "127.0.0.1", 0},   {"::1", "", 0},               {"", "", 0},
  };
  HostAddressLookups lookups;
  for (const auto& c : cases) lookups.Start(c.host);
  lookups.WaitAtMost(std::chrono::seconds(30));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(lookups.DottedAddressOf(c.host), c.address);
    EXPECT_EQ(resolver.Started(c.host), c.lookups);
  }
  EXPECT_EQ(lookups.DottedAddressOf("never.started"), "");
}

TEST_F(HostAddressLookupsTest, ANameMetAgainInAnyCaseIsLookedUpOnce) {
  FakeHostLookups resolver(FakeHostLookups::Answers{{"lab.example", "10.0.0.99"}});
  HostAddressLookups lookups;
  for (const char* host : {"lab.example", "LAB.example", "lab.example", "lab.EXAMPLE"}) lookups.Start(host);
  lookups.WaitAtMost(std::chrono::seconds(30));
  EXPECT_EQ(resolver.StartedInAll(), 1);
  EXPECT_EQ(lookups.DottedAddressOf("Lab.Example"), "10.0.0.99");
}

// Two names the resolver never answers and one it answers: one wait, which ends at its bound,
// and each silent name without an address.
TEST_F(HostAddressLookupsTest, SilentNamesShareOneBoundedWaitAndHaveNoAddress) {
  FakeHostLookups resolver(FakeHostLookups::Answers{{"lab.example", "10.0.0.99"}});
  HostAddressLookups lookups;
  for (const char* host : {"silent-1.example", "lab.example", "silent-2.example"}) lookups.Start(host);
  const auto before = std::chrono::steady_clock::now();
  lookups.WaitAtMost(std::chrono::milliseconds(200));
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  EXPECT_LT(waited, std::chrono::seconds(20));  // the fake's silence has no end of its own
  EXPECT_EQ(lookups.DottedAddressOf("silent-1.example"), "");
  EXPECT_EQ(lookups.DottedAddressOf("silent-2.example"), "");
  EXPECT_EQ(lookups.DottedAddressOf("lab.example"), "10.0.0.99");
}

// The operation gives a silent lookup up; the C library still writes into its request when
// it ends (ASan would see a freed one). A later operation that needs the name while it runs
// waits on it instead of starting another; once it ended, the next one starts afresh.
TEST_F(HostAddressLookupsTest, ALookupGivenUpStaysValidUntilItEndsAndIsTakenOverMeanwhile) {
  FakeHostLookups resolver(FakeHostLookups::Answers{});
  {
    HostAddressLookups first;
    first.Start("silent.example");
    first.WaitAtMost(std::chrono::milliseconds(10));
    EXPECT_EQ(first.DottedAddressOf("silent.example"), "");
  }
  {
    HostAddressLookups second;
    second.Start("silent.example");
    second.WaitAtMost(std::chrono::milliseconds(10));
    EXPECT_EQ(second.DottedAddressOf("silent.example"), "");
  }
  EXPECT_EQ(resolver.Started("silent.example"), 1);
  resolver.EndSilent();
  HostAddressLookups third;
  third.Start("silent.example");
  EXPECT_EQ(resolver.Started("silent.example"), 2);
}

}  // namespace
}  // namespace zu::driver
