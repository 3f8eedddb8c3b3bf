// HostAddressLookups: the IPv4 addresses of the host names one operation needs, looked up side
// by side, with one wait for all of them.
//
// An enumeration describes every configured LAN resource that does not answer from its name,
// and its address from the resolver. One lookup after another, a resolver that never answers
// made the operation wait its whole timeout (seconds) once per name; here every name is
// started as soon as it is met and the operation waits once, for at most a bound, for all of
// them. A name the operation meets twice is looked up once; a numeric address never goes to
// the resolver.
//
// The lookups run on the C library's own threads (getaddrinfo_a), never on a thread of the
// plug-in: a lookup cannot be cancelled once it runs, and a thread of ours still waiting in
// the resolver when the host unloads the plug-in (dlclose) would return into code that is
// gone, while joining it would make the host wait for the resolver after all. What the C
// library reads and writes while a lookup runs is one heap block per lookup; a lookup still
// running when its operation ends is kept in a process-wide list until the library is done
// with it, and freed by the next operation that finds it done. A later operation that needs
// the same name while it still runs waits on that lookup instead of starting another, so a
// silent resolver holds at most one lookup per name. What still runs when the plug-in is
// unloaded is left to the C library, which writes its answer into memory nobody frees (one
// small block per such name).
//
// ThreadSanitizer cannot follow the C library's lookup threads (it crashes in their first
// allocation), so the concurrency tests answer lookups with FakeHostLookups.h.
//
// Thread-safety: one object per operation, used by one thread; the list of lookups left
// running is shared and locked. Failures: std::bad_alloc; a lookup the C library cannot
// start counts as a name without an address.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace zu::driver {

// How long an operation waits, in all, for the addresses of its host names.
inline constexpr std::chrono::milliseconds kHostLookupBound{2000};

class HostAddressLookups {
 public:
  HostAddressLookups();
  // Lookups still running go to the process-wide list (above).
  ~HostAddressLookups();
  HostAddressLookups(const HostAddressLookups&) = delete;
  HostAddressLookups& operator=(const HostAddressLookups&) = delete;

  // Starts looking `host` up, unless this operation did already (names compared ignoring
  // ASCII case). A numeric address is read at once, without the resolver.
  void Start(const std::string& host);

  // Whether the address of `host` is known without waiting (a numeric address).
  bool Known(const std::string& host) const;

  // Waits until every lookup started has ended, for at most `bound` in all.
  void WaitAtMost(std::chrono::milliseconds bound);

  // The IPv4 address of `host` in dotted form; "" when it was not started, could not be
  // resolved, has not been answered yet (and will not be, for this operation), or is the any
  // or the broadcast address.
  std::string DottedAddressOf(const std::string& host);

  // One name's lookup (HostAddressLookups.cpp).
  struct Lookup;

 private:
  std::map<std::string, std::unique_ptr<Lookup>> lookups_;  // by upper-case name
};

}  // namespace zu::driver
