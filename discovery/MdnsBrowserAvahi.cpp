// mDNS browsing through libavahi-client: its own simple poll loop, iterated with what is
// left of the deadline, so the run ends on time whatever the daemon does.
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>
#include <avahi-common/malloc.h>

#include <memory>
#include <set>
#include <tuple>

#include "discovery/MdnsBrowser.h"

namespace zu::discovery {

const char* const kMdnsServiceTypes[4] = {"_lxi._tcp", "_vxi-11._tcp", "_scpi-raw._tcp", "_hislip._tcp"};

namespace {

// The state both avahi callbacks share, passed to them as `userdata`. It holds pointers to the
// caller's functions, so it is valid only while BrowseMdns runs, and it must outlive the client
// whose callbacks use it.
struct Browse {
  AvahiClient* client = nullptr;
  const std::function<void(const MdnsService&)>* found = nullptr;
  const std::function<void(const std::string&)>* note = nullptr;
  std::set<std::tuple<std::string, std::string, std::string>> seen;  // address, type, port
};

std::string ClientError(AvahiClient* client) { return avahi_strerror(avahi_client_errno(client)); }

// Ends the resolver that OnBrowsed started. It is freed after whichever event arrives first,
// because avahi would otherwise keep it running and report later changes as well. A result without
// an IPv4 address is dropped without a note.
void OnResolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                const char* name, const char* type, const char*, const char* hostName, const AvahiAddress* address,
                uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
  auto* browse = static_cast<Browse*>(userdata);
  if (event == AVAHI_RESOLVER_FOUND && address != nullptr && address->proto == AVAHI_PROTO_INET) {
    char text[AVAHI_ADDRESS_STR_MAX] = {};
    avahi_address_snprint(text, sizeof text, address);
    MdnsService service;
    service.type = type;
    service.instance = name;
    service.hostName = hostName != nullptr ? hostName : "";
    service.address = text;
    service.port = port;
    for (AvahiStringList* entry = txt; entry != nullptr; entry = avahi_string_list_get_next(entry)) {
      char* key = nullptr;
      char* value = nullptr;
      // The pair's strings are allocated by avahi and must go back through avahi_free. A TXT entry
      // without "=" has a null value, which is stored as an empty string.
      if (avahi_string_list_get_pair(entry, &key, &value, nullptr) != 0) continue;
      service.txt.emplace_back(key, value != nullptr ? value : "");
      avahi_free(key);
      avahi_free(value);
    }
    // emplace reports true only when the key is new, so marking a service as seen and deciding to
    // hand it over are one step.
    if (browse->seen.emplace(service.address, service.type, std::to_string(port)).second) (*browse->found)(service);
  } else if (event == AVAHI_RESOLVER_FAILURE) {
    (*browse->note)(std::string("mDNS: service '") + name + "' of type " + type + " not resolved: " +
                    ClientError(browse->client));
  }
  avahi_service_resolver_free(resolver);
}

// Starts one resolver for each new service, on the interface and protocol it was found on, but
// asking for an IPv4 address. The resolver's pointer is not kept, since OnResolved frees it.
// Events other than a new service or a failure, such as a removal, are ignored.
void OnBrowsed(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
               const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata) {
  auto* browse = static_cast<Browse*>(userdata);
  if (event == AVAHI_BROWSER_NEW) {
    if (avahi_service_resolver_new(browse->client, interface, protocol, name, type, domain, AVAHI_PROTO_INET,
                                   static_cast<AvahiLookupFlags>(0), OnResolved, browse) == nullptr) {
      (*browse->note)(std::string("mDNS: cannot resolve '") + name + "': " + ClientError(browse->client));
    }
  } else if (event == AVAHI_BROWSER_FAILURE) {
    (*browse->note)(std::string("mDNS: browsing failed: ") +
                    avahi_strerror(avahi_client_errno(avahi_service_browser_get_client(browser))));
  }
}

}  // namespace

bool MdnsAvailable() { return true; }

void BrowseMdns(const std::vector<unsigned>& interfaceIndexes, const Deadline& deadline,
                const std::function<void(const MdnsService&)>& found,
                const std::function<void(const std::string&)>& note) {
  // Declared before the client so that it is destroyed after it: the client has its watches in
  // this loop until it is freed.
  std::unique_ptr<AvahiSimplePoll, void (*)(AvahiSimplePoll*)> poll(avahi_simple_poll_new(), avahi_simple_poll_free);
  if (!poll) {
    note("mDNS: cannot make avahi's poll loop");
    return;
  }
  Browse browse;
  browse.found = &found;
  browse.note = &note;
  int error = 0;
  // With no flags set, making the client fails at once when no daemon is running, instead of
  // waiting for one to appear; `error` then holds the reason.
  std::unique_ptr<AvahiClient, void (*)(AvahiClient*)> client(
      avahi_client_new(avahi_simple_poll_get(poll.get()), static_cast<AvahiClientFlags>(0), nullptr, nullptr, &error),
      avahi_client_free);
  if (!client) {
    note(std::string("mDNS: no avahi daemon to ask (") + avahi_strerror(error) + "); no mDNS services listed");
    return;
  }
  browse.client = client.get();
  std::vector<AvahiIfIndex> interfaces;
  for (unsigned index : interfaceIndexes) interfaces.push_back(static_cast<AvahiIfIndex>(index));
  // An unspecified interface makes avahi browse on all of them, so an empty list needs just four
  // browsers, one per type, while two indexes need eight.
  if (interfaces.empty()) interfaces.push_back(AVAHI_IF_UNSPEC);
  std::vector<std::unique_ptr<AvahiServiceBrowser, int (*)(AvahiServiceBrowser*)>> browsers;
  for (AvahiIfIndex interface : interfaces) {
    for (const char* type : kMdnsServiceTypes) {
      AvahiServiceBrowser* browser = avahi_service_browser_new(client.get(), interface, AVAHI_PROTO_INET, type, nullptr,
                                                               static_cast<AvahiLookupFlags>(0), OnBrowsed, &browse);
      if (browser == nullptr) {
        note(std::string("mDNS: cannot browse for ") + type + ": " + ClientError(client.get()));
        // One type that cannot be browsed costs only its own results; the others go on.
        continue;
      }
      browsers.emplace_back(browser, avahi_service_browser_free);
    }
  }
  // Resolvers still running when the time is up go with the client.
  while (!deadline.Passed()) {
    // An iteration returns after handling some events or when its time is up, so the time left is
    // worked out afresh for each one. A nonzero result means that the loop failed or was told to
    // quit.
    if (avahi_simple_poll_iterate(poll.get(), deadline.LeftMs()) != 0) break;
  }
  // Browsers must be freed before their client, because avahi_client_free also frees those still
  // attached to it and a later free would hit them twice.
  browsers.clear();
}

}  // namespace zu::discovery
