/*
 * Merges notices, edits and file changes into one stream on a single thread. Other threads only
 * queue into the Inbox and raise its eventfd; Run waits on that and on the file watch, then in
 * each round takes the inbox, reads the file and releases the held changes that are due. That
 * order matters: an edit must leave its claims before the read that may find its changes. Held
 * changes and claims belong to the feed's thread and need no lock, while the inbox and the
 * subscribers each have their own.
 */
#include "host/client/ChangeFeed.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "host/client/Errors.h"
#include "host/client/Text.h"
#include "kit/ErrnoText.h"
#include "kit/ProgramSystemCalls.h"
#include "kit/UniqueFd.h"

namespace visasys {

// What the other threads hand to the feed's: notices and edits in their order, and the
// eventfd that wakes it. Shared with the notice sink, so that a sink the expert still holds
// after the feed is gone queues into a closed inbox instead of a freed one.
struct ChangeFeed::Inbox {
  std::mutex mutex;
  std::deque<ChangeEvent> events;
  bool closed = false;
  kit::UniqueFd wakeFd;

  void Put(ChangeEvent event) {
    {
      const std::lock_guard<std::mutex> hold(mutex);
      // Checked under the same lock that Close takes, so nothing is queued once the inbox is
      // closed.
      if (closed) return;
      events.push_back(std::move(event));
    }
    // Raised after the lock is released, so the woken thread does not run straight into it.
    Raise();
  }
  void Close() {
    {
      const std::lock_guard<std::mutex> hold(mutex);
      closed = true;
    }
    Raise();
  }
  // A counter that is raised already stays raised (EAGAIN).
  void Raise() const {
    // Writes add up in the eventfd's counter, so several raises may end in one wake; that is
    // enough, as TakeInbox takes the whole queue.
    const uint64_t one = 1;
    while (kit::Sys().write(wakeFd.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  // One read sets the counter back to zero, however often it was raised.
  void Lower() const {
    uint64_t count = 0;
    while (kit::Sys().read(wakeFd.get(), &count, sizeof count) < 0 && errno == EINTR) {
    }
  }
};

namespace {

ChangeEvent NoticeEvent(int32_t kind, const std::vector<std::string>& names) {
  ChangeEvent event;
  event.source = ChangeEvent::Source::kNotice;
  event.time = UtcNowText();
  event.kind = NoticeKindWord(kind);
  event.code = kind;
  event.names = names;
  return event;
}

ChangeEvent ProblemEvent(const std::string& problem) {
  ChangeEvent event;
  event.source = ChangeEvent::Source::kProblem;
  event.problem = problem;
  return event;
}

bool Names(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& each) { return SameName(each, name); });
}

}  // namespace

ChangeFeed::ChangeFeed(const std::string& configPath, std::chrono::milliseconds editGrace)
    : inbox_(std::make_shared<Inbox>()), editGrace_(editGrace) {
  // Non-blocking, so that neither Raise nor Lower can stall its thread.
  inbox_->wakeFd.Reset(kit::Sys().eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!inbox_->wakeFd) {
    throw HostError(kExitRefused, "starting the change feed", "eventfd: " + kit::ErrnoText(errno));
  }
  if (!configPath.empty()) {
    try {
      watch_ = std::make_unique<ConfigFileWatch>(configPath);
    } catch (const HostError& error) {
      // Not rethrown: watch_ stays null, which the feed's thread takes as having no file to read.
      fileProblem_ = error.Line();
    }
  }
  listener_ = ComPtr<ChangeListener>(
      ChangeListener::Create([inbox = inbox_](int32_t kind, const std::vector<std::string>& names) {
        inbox->Put(NoticeEvent(kind, names));
      }));
  try {
    // Started last, because Run uses the inbox and the watch at once and without a lock.
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error& error) {
    throw HostError(kExitRefused, "starting the change feed", error.what());
  }
}

ChangeFeed::~ChangeFeed() { Stop(); }

void ChangeFeed::Stop() {
  // Two threads may stop the feed at once: the second waits here, then finds the thread no longer
  // joinable.
  const std::lock_guard<std::mutex> hold(stopMutex_);
  inbox_->Close();
  if (thread_.joinable()) thread_.join();
}

void ChangeFeed::RecordNotice(int32_t kind, const std::vector<std::string>& names) {
  inbox_->Put(NoticeEvent(kind, names));
}

void ChangeFeed::RecordEdit(const std::string& action, const std::vector<std::string>& names) {
  ChangeEvent event;
  event.source = ChangeEvent::Source::kEdit;
  // The time is that of the record, not of the later delivery.
  event.time = UtcNowText();
  event.action = action;
  event.names = names;
  inbox_->Put(std::move(event));
}

uint64_t ChangeFeed::Subscribe(Subscriber subscriber) {
  const std::lock_guard<std::mutex> hold(subscribersMutex_);
  const uint64_t subscription = nextSubscription_++;
  subscribers_.emplace(subscription, std::move(subscriber));
  return subscription;
}

void ChangeFeed::Unsubscribe(uint64_t subscription) {
  const std::lock_guard<std::mutex> hold(subscribersMutex_);
  subscribers_.erase(subscription);
}

void ChangeFeed::Run() {
  for (;;) {
    // poll skips a negative descriptor, so without a watch only the inbox or a due change ends the
    // wait.
    pollfd fds[2] = {{inbox_->wakeFd.get(), POLLIN, 0}, {watch_ ? watch_->fd() : -1, POLLIN, 0}};
    const int ready = kit::Sys().poll(fds, 2, HeldTimeout());
    if (ready < 0 && errno != EINTR) {
      ChangeEvent problem = ProblemEvent("waiting for changes: " + kit::ErrnoText(errno));
      Deliver(problem);
      return;
    }
    // Lowered before the inbox is emptied: an event queued after the swap raises the eventfd again
    // and wakes the next round. Lowering it afterwards could swallow that wake and leave the event
    // lying.
    if ((fds[0].revents & POLLIN) != 0) inbox_->Lower();
    if (!TakeInbox()) return;
    if (watch_) ReadFile();
    ReleaseDue();
  }
}

bool ChangeFeed::TakeInbox() {
  std::deque<ChangeEvent> events;
  {
    const std::lock_guard<std::mutex> hold(inbox_->mutex);
    if (inbox_->closed) return false;
    // Swapped out under the lock and told without it, so a slow subscriber never blocks a thread
    // that records.
    events.swap(inbox_->events);
  }
  for (ChangeEvent& event : events) {
    // Without a watch there is no read to use up the claims, and they would pile up.
    if (event.source == ChangeEvent::Source::kEdit && watch_) {
      // File changes read before the edit was recorded may be its own: it takes them.
      held_.erase(std::remove_if(held_.begin(), held_.end(),
                                 [&](const Held& held) { return Names(event.names, held.event.names.front()); }),
                  held_.end());
      // An edit claims in both directions: held changes of its resources are dropped above, and
      // these names wait for the next read, in case the save has not been read yet.
      claimsWaiting_.insert(claimsWaiting_.end(), event.names.begin(), event.names.end());
    }
    Deliver(event);
  }
  return true;
}

void ChangeFeed::ReadFile() {
  if (!claimsWaiting_.empty()) {
    // The edits are saved already: a read from now on has them.
    watch_->Touch();
    // Appended, not assigned: claims from an earlier read that was not taken are still in force.
    claimsActive_.insert(claimsActive_.end(), claimsWaiting_.begin(), claimsWaiting_.end());
    claimsWaiting_.clear();
  }
  std::string problem;
  bool taken = false;
  std::vector<ConfigChange> changes = watch_->TakeChanges(&problem, &taken);
  if (!problem.empty()) {
    ChangeEvent event = ProblemEvent(problem);
    Deliver(event);
  }
  // An own edit's claim stays until a read has been taken as the file's state.
  if (!taken) return;
  // One due time for the whole read. As the grace is constant and the clock never goes back, held_
  // stays sorted by due time, and looking at its front is enough in ReleaseDue and HeldTimeout.
  const auto due = std::chrono::steady_clock::now() + editGrace_;
  for (ConfigChange& change : changes) {
    if (Names(claimsActive_, change.name)) continue;  // the own edit's, told as the edit
    ChangeEvent event;
    event.source = ChangeEvent::Source::kFile;
    event.kind = NoticeKindWord(change.kind);
    event.code = change.kind;
    event.names = {std::move(change.name)};
    event.file = watch_->path();
    event.details = std::move(change.details);
    // Even with a grace of zero a change passes through here; ReleaseDue then tells it in the same
    // round.
    held_.push_back({std::move(event), due});
  }
  // Claims last for one taken read, matched or not. Otherwise an edit that changed nothing in the
  // file would hide a later change of the same resource by another program.
  claimsActive_.clear();
}

void ChangeFeed::ReleaseDue() {
  const auto now = std::chrono::steady_clock::now();
  while (!held_.empty() && held_.front().due <= now) {
    ChangeEvent event = std::move(held_.front().event);
    held_.pop_front();
    Deliver(event);
  }
}

int ChangeFeed::HeldTimeout() const {
  // With nothing held the thread sleeps until a descriptor is ready.
  if (held_.empty()) return -1;
  const auto left = held_.front().due - std::chrono::steady_clock::now();
  // Rounded up, so that the change is due when the wait ends.
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  // A change already overdue gives a negative count, which poll would take as no time limit; 0
  // makes it return at once. With 0.4 ms left, the rounding gives 1 rather than a string of empty
  // waits.
  return static_cast<int>(std::max<decltype(milliseconds)>(0, milliseconds));
}

void ChangeFeed::Deliver(ChangeEvent& event) {
  // Problems and file changes come without a time and get it here, so a change held for 300 ms
  // bears the time it was told.
  if (event.time.empty()) event.time = UtcNowText();
  // Held across the calls: Unsubscribe waits for a delivery under way, and so its subscriber is
  // not called after it returns.
  const std::lock_guard<std::mutex> hold(subscribersMutex_);
  for (const auto& [subscription, subscriber] : subscribers_) subscriber(event);
}

}  // namespace visasys
