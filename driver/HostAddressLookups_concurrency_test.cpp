// Operations on many threads look up the same names at once: each gets its answers, and the
// lookups they leave running, shared through one list, are taken over rather than multiplied
// and freed once they end.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/DriverCalls.h"
#include "driver/FakeHostLookups.h"
#include "driver/HostAddressLookups.h"

namespace zu::driver {
namespace {

using testing::FakeHostLookups;

const DriverCalls kFakeCalls = testing::WithFakeHostLookups(RealDriverCalls());

TEST(HostAddressLookupsConcurrencyTest, OperationsOnManyThreadsShareTheLookupsTheyLeaveRunning) {
  ScopedDriverCalls calls(kFakeCalls);
  FakeHostLookups resolver(FakeHostLookups::Answers{{"lab.example", "10.0.0.99"}});
  constexpr int kThreads = 6;
  constexpr int kRounds = 30;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        HostAddressLookups lookups;
        for (const char* host : {"silent.example", "lab.example", "10.0.0.1", "SILENT.example"}) lookups.Start(host);
        lookups.WaitAtMost(std::chrono::milliseconds(1));
        if (lookups.DottedAddressOf("silent.example") != "" || lookups.DottedAddressOf("10.0.0.1") != "10.0.0.1") {
          ++wrong;
        }
        // lab.example is answered at once, whenever the wait ends.
        if (lookups.DottedAddressOf("lab.example") != "10.0.0.99") ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  // No silent lookup ever ended, so each thread holds or left at most one at a time.
  EXPECT_LE(resolver.Started("silent.example"), kThreads);
  EXPECT_GE(resolver.Started("silent.example"), 1);
  EXPECT_EQ(resolver.Started("lab.example"), kThreads * kRounds);
  // Once they ended, none is left to take over: the next operation starts afresh.
  resolver.EndSilent();
  const int started = resolver.Started("silent.example");
  HostAddressLookups after;
  after.Start("silent.example");
  EXPECT_EQ(resolver.Started("silent.example"), started + 1);
}

}  // namespace
}  // namespace zu::driver
