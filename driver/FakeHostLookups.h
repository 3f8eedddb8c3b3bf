// FakeHostLookups: the C library's host-name lookups (the getaddrinfo_a slots of DriverCalls)
// answered by the test, so that no name reaches the machine's resolver. Test support only
// (header-only).
//
// WithFakeHostLookups(base) is `base` with those slots replaced. While a FakeHostLookups
// lives, a name in its table is answered at once (with the numeric IPv4 address given, or as
// not found for ""), and any other name stays in progress, as with a resolver that never
// answers, until EndSilent() ends it as timed out; without one every name is not found at
// once. Ending a lookup writes into its request, as the C library does, so a request freed
// too early shows under ASan. Started() counts the lookups of a name.
//
// Thread-safety: the fake's state is process-wide and locked; one FakeHostLookups at a time.
// Tables made by WithFakeHostLookups stay valid for the whole process (their functions are
// static), so lookups left running by a driver can be settled through them at any time.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "driver/DriverCalls.h"

namespace zu::driver::testing {

class FakeHostLookups {
 public:
  using Answers = std::map<std::string, std::string>;  // name -> numeric address, "" not found

  explicit FakeHostLookups(Answers answers) {
    std::lock_guard<std::mutex> hold(State().mutex);
    State().active = true;
    State().answers = std::move(answers);
    State().started.clear();
  }
  ~FakeHostLookups() {
    EndSilent();
    std::lock_guard<std::mutex> hold(State().mutex);
    State().active = false;
    State().answers.clear();
  }
  FakeHostLookups(const FakeHostLookups&) = delete;
  FakeHostLookups& operator=(const FakeHostLookups&) = delete;

  // How many lookups of `host` were started (as written, case kept).
  int Started(const std::string& host) const {
    std::lock_guard<std::mutex> hold(State().mutex);
    const auto found = State().started.find(host);
    return found == State().started.end() ? 0 : found->second;
  }
  int StartedInAll() const {
    std::lock_guard<std::mutex> hold(State().mutex);
    int all = 0;
    for (const auto& [host, count] : State().started) all += count;
    return all;
  }

  // Ends every lookup still in progress as timed out.
  void EndSilent() {
    std::lock_guard<std::mutex> hold(State().mutex);
    for (auto& [request, entry] : State().requests) {
      if (entry.done) continue;
      entry.done = true;
      entry.result = EAI_AGAIN;
      request->ar_result = nullptr;
      request->__return = EAI_AGAIN;
    }
    State().changed.notify_all();
  }

  struct Entry {
    bool done = false;
    int result = 0;
  };
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool active = false;
    std::map<std::string, std::string> answers;  // name -> numeric address, "" not found
    std::map<std::string, int> started;
    std::map<gaicb*, Entry> requests;            // every request ever started (addresses reused)
  };
  static Shared& State() {
    static Shared shared;
    return shared;
  }

  static int Start(int, gaicb* list[], int count, sigevent*) {
    std::lock_guard<std::mutex> hold(State().mutex);
    for (int i = 0; i < count; ++i) {
      gaicb* request = list[i];
      const std::string host = request->ar_name;
      ++State().started[host];
      Entry entry;
      const auto answer = State().answers.find(host);
      if (!State().active || (answer != State().answers.end() && answer->second.empty())) {
        entry = {true, EAI_NONAME};
      } else if (answer != State().answers.end()) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICHOST;
        entry = {true, ::getaddrinfo(answer->second.c_str(), nullptr, &hints, &request->ar_result)};
      }
      State().requests[request] = entry;
    }
    return 0;
  }
  static int Error(gaicb* request) {
    std::lock_guard<std::mutex> hold(State().mutex);
    const auto found = State().requests.find(request);
    if (found == State().requests.end()) return EAI_NONAME;
    return found->second.done ? found->second.result : EAI_INPROGRESS;
  }
  static int Cancel(gaicb* request) {
    std::lock_guard<std::mutex> hold(State().mutex);
    const auto found = State().requests.find(request);
    return found == State().requests.end() || found->second.done ? EAI_ALLDONE : EAI_NOTCANCELED;
  }
  static int Suspend(const gaicb* const list[], int count, const timespec* timeout) {
    std::unique_lock<std::mutex> hold(State().mutex);
    const auto anyDone = [&] {
      for (int i = 0; i < count; ++i) {
        const auto found = State().requests.find(const_cast<gaicb*>(list[i]));
        if (found == State().requests.end() || found->second.done) return true;
      }
      return false;
    };
    const auto wait = std::chrono::seconds(timeout->tv_sec) + std::chrono::nanoseconds(timeout->tv_nsec);
    return State().changed.wait_for(hold, wait, anyDone) ? 0 : EAI_AGAIN;
  }
};

inline DriverCalls WithFakeHostLookups(DriverCalls base) {
  base.getaddrinfo_a = FakeHostLookups::Start;
  base.gai_suspend = FakeHostLookups::Suspend;
  base.gai_error = FakeHostLookups::Error;
  base.gai_cancel = FakeHostLookups::Cancel;
  return base;
}

}  // namespace zu::driver::testing
