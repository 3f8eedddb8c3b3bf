// The console's Server-Sent Events: every subscriber (one per open event stream) has a queue
// of its own, so that publishing never waits for a client.
//
// Publish() appends the event to every queue and returns; a subscriber whose queue already
// holds `queueLimit` events is dropped (its stream ends, the browser reconnects and reloads)
// instead of slowing the others. Thread-safety: every operation may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace visasys::serve {

class EventHub {
 public:
  class Subscription {
   public:
    // Waits at most `wait` for events and returns those queued (possibly none); nothing once
    // the subscription has ended: dropped as too slow, cancelled, or the hub closed.
    std::optional<std::vector<std::string>> Next(std::chrono::milliseconds wait);
    // The events queued now (possibly none), without waiting; nothing once it has ended.
    std::optional<std::vector<std::string>> Take();
    // `waker` is called, on the publishing thread, each time an event is queued and when the
    // subscription ends: it must not wait, nor call into the hub.
    void SetWaker(std::function<void()> waker);
    bool dropped() const;

   private:
    friend class EventHub;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> queue_;
    bool ended_ = false;
    bool dropped_ = false;
    std::function<void()> waker_;
  };

  EventHub(size_t queueLimit, size_t maxSubscribers);
  ~EventHub() { Close(); }
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  // A new subscriber, whose first event is `greeting` (so the client knows it is subscribed);
  // null when `maxSubscribers` are subscribed already or the hub is closed.
  std::shared_ptr<Subscription> Subscribe(const std::string& greeting);
  // Ends the subscription (its Next returns nothing) and forgets it.
  void Cancel(const std::shared_ptr<Subscription>& subscription);
  // One event, `data` a single line (JSON), to every subscriber, numbered in publishing order.
  void Publish(const std::string& eventName, const std::string& data);
  // Ends every subscription; later subscriptions are refused.
  void Close();

  size_t subscribers() const;
  uint64_t droppedCount() const;

  // The text of one event on the stream.
  static std::string Format(uint64_t id, const std::string& eventName, const std::string& data);

 private:
  static void End(Subscription& subscription, bool dropped);

  const size_t queueLimit_;
  const size_t maxSubscribers_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Subscription>> subscribers_;
  uint64_t nextId_ = 1;
  uint64_t dropped_ = 0;
  bool closed_ = false;
};

}  // namespace visasys::serve
