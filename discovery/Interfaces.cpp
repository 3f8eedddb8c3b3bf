/*
 * Turns the kernel's address list into the IPv4 entries a broadcast can be sent from, and then
 * narrows them to the names asked for. The list has one entry per address, so an interface with
 * two IPv4 addresses gives two results with the same name and index. Filtering comes first, so a
 * named interface that exists but is down fails just as a missing one does, only with a different
 * message.
 */
#include "discovery/Interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "kit/ProgramSystemCalls.h"

namespace zu::discovery {

namespace {

std::string Numeric(const sockaddr* address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  return text;
}

}  // namespace

std::vector<BroadcastInterface> BroadcastInterfaces(const std::vector<std::string>& only) {
  ifaddrs* list = nullptr;
  if (kit::Sys().getifaddrs(&list) != 0) throw DiscoveryError(SystemCallProblem("getifaddrs", errno));
  // Frees the kernel's list on each way out, a throw included; the fields kept below are copies.
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, ::freeifaddrs);
  std::vector<BroadcastInterface> all;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs may give an entry without an address, so the null test must come before the
    // family is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_BROADCAST) == 0) continue;
    if (entry->ifa_broadaddr == nullptr || entry->ifa_broadaddr->sa_family != AF_INET) continue;
    BroadcastInterface found;
    found.name = entry->ifa_name;
    found.address = Numeric(entry->ifa_addr);
    found.broadcast = Numeric(entry->ifa_broadaddr);
    found.index = ::if_nametoindex(entry->ifa_name);
    all.push_back(found);
  }
  if (only.empty()) return all;
  std::vector<BroadcastInterface> chosen;
  for (const std::string& name : only) {
    bool any = false;
    for (const BroadcastInterface& candidate : all) {
      if (candidate.name != name) continue;
      // Set before the duplicate test, so a name listed twice in `only` adds nothing the second
      // time but is not reported as missing.
      any = true;
      if (std::none_of(chosen.begin(), chosen.end(), [&](const BroadcastInterface& already) {
            return already.name == name && already.address == candidate.address;
          })) {
        chosen.push_back(candidate);
      }
    }
    if (!any) {
      throw DiscoveryError("no interface '" + name + "' that is up with an IPv4 broadcast address" +
                           (::if_nametoindex(name.c_str()) == 0 ? " (there is no interface of that name)" : ""));
    }
  }
  return chosen;
}

}  // namespace zu::discovery
