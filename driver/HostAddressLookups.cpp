#include "driver/HostAddressLookups.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "driver/DriverCalls.h"
#include "rules/CaseRules.h"

namespace zu::driver {

// Everything the C library reads or writes while the lookup runs (the request, its hints and
// the name) lives in this one block, which is freed only once the library is done with it.
struct HostAddressLookups::Lookup {
  gaicb request{};
  addrinfo hints{};
  std::string host;
  const DriverCalls* calls = nullptr;  // the table that started it, which also settles it
  bool running = false;                // handed to the C library, not yet settled
  std::optional<uint32_t> address;     // network byte order; once known
};

namespace {

using Lookup = HostAddressLookups::Lookup;

using zu::text::ToUpperAscii;

// The first IPv4 address of a list the C library made.
std::optional<uint32_t> FirstIpv4(const addrinfo* list) {
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
      return reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    }
  }
  return std::nullopt;
}

// Whether `host` is a numeric address (IPv4 in any form inet_aton takes, or IPv6), read
// without the resolver; *address is its IPv4 address, if it has one.
bool ReadNumericHost(const std::string& host, std::optional<uint32_t>* address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  *address = FirstIpv4(found);
  ::freeaddrinfo(found);
  return true;
}

// Whether the C library is done with a lookup. gai_cancel tells it under the library's own
// lock, which is what makes the answer safe to read: once the request has left the library's
// queue nothing there touches it again. A request still queued is cancelled; one that runs
// cannot be. The answer, if any, is taken and the library's list freed.
bool Settle(Lookup& lookup) {
  if (!lookup.running) return true;
  const int state = lookup.calls->gai_cancel(&lookup.request);
  if (state == EAI_NOTCANCELED) return false;
  lookup.running = false;
  if (state == EAI_ALLDONE && lookup.calls->gai_error(&lookup.request) == 0) {
    lookup.address = FirstIpv4(lookup.request.ar_result);
  }
  if (lookup.request.ar_result != nullptr) {
    ::freeaddrinfo(lookup.request.ar_result);
    lookup.request.ar_result = nullptr;
  }
  return true;
}

// The lookups whose operation ended before the C library did. Each is freed by the first
// operation that finds it done, or taken over by one that needs its name.
class LookupsLeftRunning {
 public:
  LookupsLeftRunning() = default;
  // At unload or exit: what still runs belongs to the C library from here on.
  ~LookupsLeftRunning() {
    std::lock_guard<std::mutex> hold(mutex_);
    ReapLocked();
    for (std::unique_ptr<Lookup>& lookup : lookups_) static_cast<void>(lookup.release());
  }
  LookupsLeftRunning(const LookupsLeftRunning&) = delete;
  LookupsLeftRunning& operator=(const LookupsLeftRunning&) = delete;

  void Keep(std::unique_ptr<Lookup> lookup) {
    std::lock_guard<std::mutex> hold(mutex_);
    ReapLocked();
    lookups_.push_back(std::move(lookup));
  }

  // A lookup of `host` that `calls` started and that still runs; null when there is none.
  std::unique_ptr<Lookup> Take(const std::string& host, const DriverCalls* calls) {
    std::lock_guard<std::mutex> hold(mutex_);
    ReapLocked();
    const std::string key = ToUpperAscii(host);
    for (auto it = lookups_.begin(); it != lookups_.end(); ++it) {
      if ((*it)->calls == calls && ToUpperAscii((*it)->host) == key) {
        std::unique_ptr<Lookup> taken = std::move(*it);
        lookups_.erase(it);
        return taken;
      }
    }
    return nullptr;
  }

 private:
  // REQUIRES: mutex_ held.
  void ReapLocked() {
    lookups_.erase(std::remove_if(lookups_.begin(), lookups_.end(),
                                  [](const std::unique_ptr<Lookup>& lookup) { return Settle(*lookup); }),
                   lookups_.end());
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<Lookup>> lookups_;  // guarded by mutex_; each still running
};

LookupsLeftRunning& LeftRunning() {
  static LookupsLeftRunning list;
  return list;
}

}  // namespace

HostAddressLookups::HostAddressLookups() = default;

HostAddressLookups::~HostAddressLookups() {
  for (auto& [key, lookup] : lookups_) {
    if (!Settle(*lookup)) LeftRunning().Keep(std::move(lookup));
  }
}

void HostAddressLookups::Start(const std::string& host) {
  if (host.empty()) return;
  const std::string key = ToUpperAscii(host);
  if (lookups_.count(key) != 0) return;
  std::unique_ptr<Lookup> lookup = std::make_unique<Lookup>();
  lookup->host = host;
  if (!ReadNumericHost(host, &lookup->address)) {
    const DriverCalls* calls = &Calls();
    if (std::unique_ptr<Lookup> running = LeftRunning().Take(host, calls)) {
      lookup = std::move(running);
    } else {
      lookup->calls = calls;
      lookup->hints.ai_family = AF_INET;
      lookup->hints.ai_socktype = SOCK_STREAM;
      lookup->request.ar_name = lookup->host.c_str();
      lookup->request.ar_request = &lookup->hints;
      gaicb* list[] = {&lookup->request};
      // A lookup that cannot be started is a name without an address.
      lookup->running = calls->getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) == 0;
    }
  }
  lookups_.emplace(key, std::move(lookup));
}

bool HostAddressLookups::Known(const std::string& host) const {
  const auto found = lookups_.find(ToUpperAscii(host));
  return found != lookups_.end() && found->second->calls == nullptr;
}

void HostAddressLookups::WaitAtMost(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    std::vector<const gaicb*> running;
    const DriverCalls* calls = nullptr;
    for (const auto& [key, lookup] : lookups_) {
      if (!lookup->running || (calls != nullptr && lookup->calls != calls)) continue;
      if (lookup->calls->gai_error(&lookup->request) != EAI_INPROGRESS) continue;
      calls = lookup->calls;
      running.push_back(&lookup->request);
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (running.empty() || left <= std::chrono::steady_clock::duration::zero()) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(seconds.count());
    timeout.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count());
    // Whatever it returns (an answer, a signal, the timeout: glibc 2.36 reports that as
    // EAI_SYSTEM), the lookups are looked at again.
    calls->gai_suspend(running.data(), static_cast<int>(running.size()), &timeout);
  }
}

std::string HostAddressLookups::DottedAddressOf(const std::string& host) {
  const auto found = lookups_.find(ToUpperAscii(host));
  if (found == lookups_.end()) return std::string();
  Lookup& lookup = *found->second;
  if (!Settle(lookup) || !lookup.address || *lookup.address == htonl(INADDR_ANY) ||
      *lookup.address == htonl(INADDR_BROADCAST)) {
    return std::string();
  }
  char text[INET_ADDRSTRLEN] = {};
  in_addr in{};
  in.s_addr = *lookup.address;
  if (::inet_ntop(AF_INET, &in, text, sizeof text) == nullptr) return std::string();
  return text;
}

}  // namespace zu::driver
