/*
 * Fans events out to subscribers, each with a bounded queue of its own. Publish formats an event
 * once and appends it to each queue; a reader collects with Next or Take, or is told by its waker.
 * A subscriber whose queue is full is dropped rather than waited for. Where both mutexes are held,
 * the hub's is taken before the subscription's.
 */
#include "host/console/EventHub.h"

#include <algorithm>

namespace visasys::serve {

// Nothing returned means the subscription has ended; an empty list means the wait ran out with no
// event.
std::optional<std::vector<std::string>> EventHub::Subscription::Next(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> hold(mutex_);
  ready_.wait_for(hold, wait, [this] { return ended_ || !queue_.empty(); });
  // Events queued before a drop are not worth sending: the client reloads anyway.
  if (ended_) return std::nullopt;
  std::vector<std::string> events(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
  queue_.clear();
  return events;
}

std::optional<std::vector<std::string>> EventHub::Subscription::Take() {
  return Next(std::chrono::milliseconds(0));
}

void EventHub::Subscription::SetWaker(std::function<void()> waker) {
  std::function<void()> now;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    waker_ = std::move(waker);
    // Events may have come in before the waker was set, the greeting at least, and nothing else
    // would announce them. The call is made after the lock is released, so the waker may call
    // Take.
    if (ended_ || !queue_.empty()) now = waker_;
  }
  if (now) now();
}

bool EventHub::Subscription::dropped() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return dropped_;
}

EventHub::EventHub(size_t queueLimit, size_t maxSubscribers)
    : queueLimit_(queueLimit), maxSubscribers_(maxSubscribers) {}

// The blank line ends the event. `data` must be a single line, as only one data field is written.
std::string EventHub::Format(uint64_t id, const std::string& eventName, const std::string& data) {
  return "id: " + std::to_string(id) + "\nevent: " + eventName + "\ndata: " + data + "\n\n";
}

std::shared_ptr<EventHub::Subscription> EventHub::Subscribe(const std::string& greeting) {
  auto subscription = std::make_shared<Subscription>();
  std::lock_guard<std::mutex> hold(mutex_);
  if (closed_ || subscribers_.size() >= maxSubscribers_) return nullptr;
  // Queued before the subscription is listed, so the greeting comes ahead of any event. It takes
  // up room as well: with a limit of 3, two events fit until the first read.
  subscription->queue_.push_back(greeting);
  subscribers_.push_back(subscription);
  return subscription;
}

void EventHub::End(Subscription& subscription, bool dropped) {
  std::function<void()> waker;
  {
    std::lock_guard<std::mutex> hold(subscription.mutex_);
    subscription.ended_ = true;
    subscription.dropped_ = dropped;
    subscription.queue_.clear();
    // Copied under the lock but called outside it, since a waker that reads the subscription takes
    // the same mutex.
    waker = subscription.waker_;
  }
  subscription.ready_.notify_all();
  if (waker) waker();
}

void EventHub::Cancel(const std::shared_ptr<Subscription>& subscription) {
  if (!subscription) return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    subscribers_.erase(std::remove(subscribers_.begin(), subscribers_.end(), subscription), subscribers_.end());
  }
  End(*subscription, false);
}

// Numbering and queueing happen under the hub's mutex, so every subscriber gets events in the
// order of their ids. Wakers are called with that mutex held and must not call back into the hub.
void EventHub::Publish(const std::string& eventName, const std::string& data) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (closed_) return;
  const std::string event = Format(nextId_++, eventName, data);
  auto slow = std::remove_if(subscribers_.begin(), subscribers_.end(), [&](const std::shared_ptr<Subscription>& s) {
    std::function<void()> waker;
    bool queued;
    {
      std::lock_guard<std::mutex> holdQueue(s->mutex_);
      if (s->ended_) return true;
      queued = s->queue_.size() < queueLimit_;
      if (queued) {
        s->queue_.push_back(event);
        s->ready_.notify_all();
        waker = s->waker_;
      }
    }
    if (!queued) {
      // The queue's lock has been released by now, as End takes it again.
      End(*s, true);
      ++dropped_;
      return true;
    }
    if (waker) waker();
    return false;
  });
  subscribers_.erase(slow, subscribers_.end());
}

// Closing and emptying the list are one step under the lock, so no subscriber can slip in between.
// The subscriptions are ended after it is released, and a second call finds none left.
void EventHub::Close() {
  std::vector<std::shared_ptr<Subscription>> ending;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    closed_ = true;
    ending.swap(subscribers_);
  }
  for (const auto& subscription : ending) End(*subscription, false);
}

size_t EventHub::subscribers() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return subscribers_.size();
}

// Counts only subscribers dropped for a full queue, not those ended by Cancel or Close.
uint64_t EventHub::droppedCount() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return dropped_;
}

}  // namespace visasys::serve
