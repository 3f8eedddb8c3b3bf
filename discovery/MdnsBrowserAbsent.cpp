// The mDNS browser of a build without libavahi-client: it only says so.
#include "discovery/MdnsBrowser.h"

namespace zu::discovery {

const char* const kMdnsServiceTypes[4] = {"_lxi._tcp", "_vxi-11._tcp", "_scpi-raw._tcp", "_hislip._tcp"};

bool MdnsAvailable() { return false; }

void BrowseMdns(const std::vector<unsigned>&, const Deadline&, const std::function<void(const MdnsService&)>&,
                const std::function<void(const std::string&)>& note) {
  note("mDNS: this build has no mDNS browser (built without libavahi-client)");
}

}  // namespace zu::discovery
