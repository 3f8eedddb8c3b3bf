/*
 * Collects sightings of instruments from portmapper answers and mDNS services, asks them to
 * identify themselves in parallel, and builds one report. Discover first chooses the targets, then
 * feeds both sources into Run::Ask, which normally starts a thread for each sighting. Those
 * threads append to lists that Run guards with one mutex, and the network calls are all given the
 * same deadline. The sources must finish before Run::Join, and Join must finish before the lists
 * are taken, or late answers would be missing from the report.
 */
#include "discovery/Discovery.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "discovery/Deadline.h"
#include "discovery/Identification.h"
#include "discovery/MdnsBrowser.h"
#include "discovery/PortmapperProbe.h"
#include "protocol/HislipMessage.h"

namespace zu::discovery {

namespace {

// What the threads of one run find. Questions run on threads of their own, started as
// sightings come in; Join waits for them, each bounded by the run's deadline.
class Run {
 public:
  // A network of thousands of responders gets that many threads no more: the rest are
  // listed without identification.
  static constexpr size_t kMostQuestions = 256;

  explicit Run(const Deadline& deadline) : deadline_(deadline) {}
  // The question threads use this object's members, and destroying a std::thread that is still
  // joinable terminates the program, so they are waited for even when an exception skips the
  // explicit Join.
  ~Run() { Join(); }

  void Note(const std::string& note) {
    std::lock_guard<std::mutex> lock(mutex_);
    notes_.push_back(note);
  }

  // Records `sighting` and asks it "*IDN?" (`corePort` for VXI-11; 0: ask its portmapper).
  void Ask(Sighting sighting) {
    // The lock covers both the size check and the start of the thread, so callbacks from the mDNS
    // and portmapper sides cannot pass the limit together. A question that finishes at once waits
    // for this lock before it records anything.
    std::lock_guard<std::mutex> lock(mutex_);
    // Finished questions count too, since only Join removes threads from the list. The 256th
    // sighting still gets a thread; the 257th is recorded with a note instead.
    if (questions_.size() >= kMostQuestions) {
      notes_.push_back(sighting.address + " (" + sighting.via + "): not asked: " + std::to_string(kMostQuestions) +
                       " questions are already under way");
      sightings_.push_back(sighting);
      return;
    }
    // The sighting is captured by value because the thread outlives this call; the lambda is
    // mutable so that the port and the identification can be filled into that copy.
    questions_.emplace_back([this, sighting]() mutable {
      Identification answer;
      switch (sighting.protocol) {
        case Protocol::kVxi11:
          // On failure FindCorePort has already recorded the sighting and a note, so returning
          // here avoids listing it twice.
          if (sighting.port == 0 && !FindCorePort(sighting)) return;
          answer = IdentifyOverVxi11(sighting.address, sighting.port, "inst0", deadline_);
          break;
        case Protocol::kScpiRaw:
          answer = IdentifyOverSocket(sighting.address, sighting.port, deadline_);
          break;
        case Protocol::kHislip:
          answer = IdentifyOverHislip(sighting.address, sighting.port != 0 ? sighting.port : hislip::kDefaultPort, deadline_);
          break;
      }
      sighting.identification = answer.text;
      // Locked only after the network exchange; holding the mutex during it would make the
      // questions run one after another.
      std::lock_guard<std::mutex> lock(mutex_);
      if (answer.text.empty()) {
        notes_.push_back(sighting.address + " (" + sighting.via + "): no identification: " + answer.problem);
      }
      sightings_.push_back(sighting);
    });
  }

  // Waits until the list is empty. A question added after that is not waited for, so whatever
  // calls Ask must have stopped first.
  void Join() {
    for (;;) {
      std::thread next;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (questions_.empty()) return;
        // The thread is moved out under the lock but joined without it: a question needs mutex_ to
        // record its result, so joining with the lock held would deadlock.
        next = std::move(questions_.back());
        questions_.pop_back();
      }
      next.join();
    }
  }

  std::vector<Sighting> TakeSightings() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(sightings_);
  }
  std::vector<std::string> TakeNotes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(notes_);
  }

 private:
  // An mDNS VXI-11 or LXI service: its portmapper on port 111 says where the core channel is.
  bool FindCorePort(Sighting& sighting) {
    // Must be called without mutex_ held, because the note callback locks it through Note and
    // std::mutex is not recursive. If several answers arrive, the last port wins.
    bool found = false;
    ProbeTarget target;
    target.destination = sighting.address;
    ProbePortmappers({target}, deadline_,
                     ProbeCallbacks{[&](const std::string&, uint16_t port) {
                                      sighting.port = port;
                                      found = true;
                                    },
                                    [&](const std::string& note) { Note(note); }});
    if (!found) {
      std::lock_guard<std::mutex> lock(mutex_);
      sightings_.push_back(sighting);  // listed from its announcement, without identification
      notes_.push_back(sighting.address + " (" + sighting.via + "): no identification: its portmapper gave no core channel");
    }
    return found;
  }

  // Held by reference, so the deadline must outlive the Run; Discover declares it first, and
  // locals are destroyed in reverse order.
  const Deadline& deadline_;
  std::mutex mutex_;
  std::vector<std::thread> questions_;
  std::vector<Sighting> sightings_;
  std::vector<std::string> notes_;
};

Sighting FromMdns(const MdnsService& service) {
  Sighting sighting;
  sighting.address = service.address;
  sighting.via = service.type;
  sighting.instance = service.instance;
  sighting.hostName = service.hostName;
  sighting.txt = service.txt;
  if (service.type == "_scpi-raw._tcp") {
    sighting.protocol = Protocol::kScpiRaw;
    sighting.port = service.port;
  } else if (service.type == "_hislip._tcp") {
    sighting.protocol = Protocol::kHislip;
    sighting.port = service.port;
  } else {
    sighting.protocol = Protocol::kVxi11;  // _vxi-11._tcp, and _lxi._tcp (its port is the web server's)
  }
  return sighting;
}

}  // namespace

DiscoveryReport Discover(const DiscoveryOptions& options) {
  DiscoveryReport report;
  std::vector<ProbeTarget> targets;
  std::vector<unsigned> mdnsInterfaces;
  // Direct targets replace the interfaces altogether, so mdnsInterfaces stays empty in that case.
  if (options.directTargets.empty()) {
    for (const BroadcastInterface& interface : BroadcastInterfaces(options.interfaces)) {
      ProbeTarget target;
      target.destination = interface.broadcast;
      target.localAddress = interface.address;
      target.broadcast = true;
      target.port = options.portmapperPort;
      targets.push_back(target);
      mdnsInterfaces.push_back(interface.index);
      report.interfaces.push_back(interface.name + " (" + interface.broadcast + ")");
    }
    if (targets.empty()) report.notes.push_back("no IPv4 interface with a broadcast address is up");
  } else {
    for (const std::string& address : options.directTargets) {
      ProbeTarget target;
      target.destination = address;
      target.port = options.portmapperPort;
      targets.push_back(target);
      report.interfaces.push_back(address);
    }
  }

  // The time span starts here, after the interfaces have been listed.
  const Deadline deadline(options.timeout);
  Run run(deadline);
  std::thread mdns;
  if (options.mdns) {
    // Browsing gets its own thread so that it shares the time span with the portmapper probe below
    // instead of using it up first.
    mdns = std::thread([&] {
      BrowseMdns(mdnsInterfaces, deadline, [&](const MdnsService& service) { run.Ask(FromMdns(service)); },
                 [&](const std::string& note) { run.Note(note); });
    });
  }
  if (options.vxi11) {
    ProbePortmappers(targets, deadline,
                     ProbeCallbacks{[&](const std::string& address, uint16_t corePort) {
                                      Sighting sighting;
                                      sighting.address = address;
                                      sighting.port = corePort;
                                      sighting.via = "portmapper";
                                      run.Ask(sighting);
                                    },
                                    [&](const std::string& note) { run.Note(note); }});
  }
  // The browser goes first because its callback can still call Ask. In the reverse order, Join
  // could find the list empty and return just before a new question was started.
  if (mdns.joinable()) mdns.join();
  run.Join();
  report.instruments = MergeByAddress(run.TakeSightings());
  std::vector<std::string> notes = run.TakeNotes();
  // Sorting makes the order repeatable; a note about missing interfaces was added to the report
  // earlier and stays ahead of these.
  std::sort(notes.begin(), notes.end());  // the threads finish in any order
  for (std::string& note : notes) report.notes.push_back(std::move(note));
  return report;
}

}  // namespace zu::discovery
