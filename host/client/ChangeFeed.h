// ChangeFeed: every change of the rack as one ordered stream, for `visasys watch` and the web
// console alike. It merges three sources:
//   - the expert's notices, through noticeSink() (the owner registers it with SetChangeSink)
//     or RecordNotice();
//   - the VISA configuration file, changed by any program: an inotify watch on its directory
//     (ConfigFileWatch), read on the feed's own thread, each changed resource one event;
//   - this process's own edits: RecordEdit() after each edit that succeeded.
//
// Each change once. An own edit rewrites the file as well, so its file change is folded into
// the edit: RecordEdit makes the feed read the file again, and what that read finds changed
// of the edit's resources is the edit's (left out), the rest another program's (told). When
// the file was read before the edit was recorded (the save and the record race), its changes
// are held back for `editGrace` first, and an edit that names their resource in that time
// takes them. A change another program makes to the same resource in that same moment is
// folded too; the edit's event makes its reader look at the resource again, which then
// shows both. The expert's notices are never folded, nor do they fold anything: they tell of
// the expert's own edits (each followed by its RecordEdit) and of the resource identification
// cache, which is no change of the configuration file, so a change of another program is
// never taken for one of them.
//
// Threads: one of the feed's own reads the file and calls the subscribers, one at a time, in
// the order of the stream. RecordNotice, RecordEdit and the notice sink only queue (they
// never wait for a subscriber or the file) and may be called on any thread. Subscribe and
// Unsubscribe may be called on any thread but from within a subscriber; after Unsubscribe
// returns, that subscriber is not called again.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/client/ChangeEvent.h"
#include "host/client/ComPtr.h"
#include "host/client/ConfigWatch.h"
#include "host/client/Items.h"

namespace visasys {

class ChangeFeed {
 public:
  // Called on the feed's thread; must not throw, nor call Subscribe or Unsubscribe.
  using Subscriber = std::function<void(const ChangeEvent&)>;

  // Watches `configPath` (none when empty) and starts the feed's thread. A file that cannot
  // be watched (its directory is missing, inotify refuses) leaves the other sources and is
  // told by fileProblem(). `editGrace`: how long a change of the file waits for an own edit
  // that may claim it (zero for a feed without own edits). Throws HostError (kExitRefused)
  // when the feed's eventfd or thread cannot be made.
  ChangeFeed(const std::string& configPath, std::chrono::milliseconds editGrace);
  // Stop().
  ~ChangeFeed();
  ChangeFeed(const ChangeFeed&) = delete;
  ChangeFeed& operator=(const ChangeFeed&) = delete;

  // Why the configuration file is not watched, as one line ("watching PATH: inotify on DIR:
  // No such file or directory"); empty when it is, or when no file was given.
  const std::string& fileProblem() const { return fileProblem_; }
  // The change sink that turns the expert's notices into events; it stays valid (and only
  // queues into nothing) after the feed is gone, as long as the expert holds it.
  ItemChangeSink* noticeSink() const { return listener_.get(); }

  void RecordNotice(int32_t kind, const std::vector<std::string>& names);
  // An edit of this process's own succeeded: `action` (alias, serial, ...) on `names` (every
  // resource it concerns, e.g. both of an alias taken over).
  void RecordEdit(const std::string& action, const std::vector<std::string>& names);

  // The events from now on; returns the subscription's number for Unsubscribe.
  uint64_t Subscribe(Subscriber subscriber);
  void Unsubscribe(uint64_t subscription);

  // Ends the feed's thread (events not yet told are dropped) and joins it; later records are
  // ignored. Idempotent; not from within a subscriber.
  void Stop();

 private:
  struct Inbox;
  struct Held {
    ChangeEvent event;
    std::chrono::steady_clock::time_point due;
  };

  void Run();
  // The queued notices and edits, told in their order; false once the feed stops.
  bool TakeInbox();
  void ReadFile();
  void ReleaseDue();
  // How long the thread may wait for something else before a held change is due (-1: no end).
  int HeldTimeout() const;
  void Deliver(ChangeEvent& event);

  std::shared_ptr<Inbox> inbox_;  // shared with the notice sink, which may outlive the feed
  std::unique_ptr<ConfigFileWatch> watch_;
  std::string fileProblem_;
  const std::chrono::milliseconds editGrace_;
  ComPtr<ChangeListener> listener_;

  // The feed's thread only.
  std::deque<Held> held_;                 // file changes waiting for an own edit, by due time
  std::vector<std::string> claimsWaiting_;  // resources of own edits the file has not been read for
  std::vector<std::string> claimsActive_;   // those the current read is for

  std::mutex subscribersMutex_;  // held while subscribers are called
  std::map<uint64_t, Subscriber> subscribers_;
  uint64_t nextSubscription_ = 1;

  std::mutex stopMutex_;
  std::thread thread_;
};

}  // namespace visasys
