// The console's event hub and worker pool under threads: every subscriber gets every event
// once and in order, a subscriber that stops reading is dropped without holding up the
// others, and the pool hands results and exceptions back to the caller.
#include "host/console/EventHub.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/console/WorkerPool.h"

namespace visasys::serve {
namespace {

using std::chrono::milliseconds;

// Generous bound for one wait; only a broken hub ever reaches it.
constexpr milliseconds kBound(30000);

std::vector<std::string> Drain(EventHub::Subscription& subscription, size_t count) {
  std::vector<std::string> got;
  while (got.size() < count) {
    auto events = subscription.Next(kBound);
    if (!events || events->empty()) break;
    got.insert(got.end(), events->begin(), events->end());
  }
  return got;
}

TEST(EventHubTest, EverySubscriberGetsEveryEventOnceInOrder) {
  EventHub hub(1000, 32);
  constexpr int kSubscribers = 20, kEvents = 200;
  std::vector<std::shared_ptr<EventHub::Subscription>> subscriptions;
  for (int i = 0; i < kSubscribers; ++i) subscriptions.push_back(hub.Subscribe("hello"));
  std::vector<std::vector<std::string>> received(kSubscribers);
  std::vector<std::thread> readers;
  for (int i = 0; i < kSubscribers; ++i) {
    readers.emplace_back([&, i] { received[i] = Drain(*subscriptions[i], kEvents + 1); });
  }
  std::thread publisher([&] {
    for (int n = 0; n < kEvents; ++n) hub.Publish("notice", std::to_string(n));
  });
  publisher.join();
  for (std::thread& reader : readers) reader.join();
  for (int i = 0; i < kSubscribers; ++i) {
    ASSERT_EQ(received[i].size(), static_cast<size_t>(kEvents + 1)) << "subscriber " << i;
    EXPECT_EQ(received[i][0], "hello");
    for (int n = 0; n < kEvents; ++n) {
      EXPECT_EQ(received[i][n + 1], EventHub::Format(n + 1, "notice", std::to_string(n)));
    }
  }
  EXPECT_EQ(hub.droppedCount(), 0u);
}

TEST(EventHubTest, ASubscriberThatStopsReadingIsDroppedAndTheOthersGoOn) {
  EventHub hub(8, 32);
  auto slow = hub.Subscribe("hello");
  auto reader = hub.Subscribe("hello");
  ASSERT_TRUE(slow && reader);
  std::vector<std::string> got;
  for (int n = 0; n < 50; ++n) {
    hub.Publish("notice", std::to_string(n));  // never waits for `slow`
    auto events = reader->Next(kBound);
    ASSERT_TRUE(events);
    got.insert(got.end(), events->begin(), events->end());
  }
  EXPECT_EQ(got.size(), 51u);
  EXPECT_TRUE(slow->dropped());
  EXPECT_FALSE(slow->Next(milliseconds(0)));  // its stream ends
  EXPECT_EQ(hub.droppedCount(), 1u);
  EXPECT_EQ(hub.subscribers(), 1u);
}

TEST(EventHubTest, SubscribersAreLimitedAndClosingEndsEveryStream) {
  EventHub hub(8, 2);
  auto a = hub.Subscribe("hello");
  auto b = hub.Subscribe("hello");
  EXPECT_FALSE(hub.Subscribe("hello"));
  hub.Cancel(a);
  auto c = hub.Subscribe("hello");
  ASSERT_TRUE(c);
  std::thread waiting([&] {
    Drain(*b, 1);                         // the greeting
    EXPECT_FALSE(b->Next(kBound));        // woken by Close, not by the bound
  });
  hub.Close();
  waiting.join();
  EXPECT_FALSE(hub.Subscribe("hello"));
  EXPECT_FALSE(b->dropped());
}

TEST(WorkerPoolTest, RunsTasksOnItsThreadsAndReturnsResultsAndExceptions) {
  WorkerPool pool(3);
  const std::thread::id caller = std::this_thread::get_id();
  EXPECT_NE(pool.Run([] { return std::this_thread::get_id(); }), caller);
  EXPECT_THROW(pool.Run([]() -> int { throw std::runtime_error("refused"); }), std::runtime_error);
  std::atomic<int> sum{0};
  std::vector<std::thread> callers;
  for (int i = 1; i <= 16; ++i) {
    callers.emplace_back([&, i] { sum += pool.Run([i] { return i; }); });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(sum.load(), 136);
}

}  // namespace
}  // namespace visasys::serve
