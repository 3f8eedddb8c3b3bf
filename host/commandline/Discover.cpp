/*
 * Searches the LAN for instruments, compares them with the items the expert has, and on request
 * creates the missing ones. The command-line options fill a DiscoverRequest, from which
 * DiscoverInstruments runs the search, marks what is configured, adds the rest and prints. The
 * marking has to come before the adding, which skips marked instruments. Each attempt leaves an
 * Outcome, and both printers combine these with the report. Refusals are collected and thrown as
 * one failure only after everything is printed.
 */
#include "host/commandline/Discover.h"

#include <algorithm>
#include <cctype>
#include <set>

#include <nlohmann/json.hpp>

#include "discovery/Discovery.h"
#include "discovery/MdnsBrowser.h"
#include "rules/CaseRules.h"
#include "host/client/ComPtr.h"
#include "host/client/Errors.h"
#include "host/client/ExpertItems.h"
#include "host/client/HostBag.h"
#include "host/client/Items.h"
#include "host/client/PropertyTags.h"
#include "host/client/Requests.h"
#include "host/client/TcpipTarget.h"
#include "host/client/Text.h"

namespace visasys {

namespace {

using json = nlohmann::ordered_json;
using zu::discovery::FoundInstrument;
using zu::discovery::Protocol;

struct Configured {
  // Resource names only, for MarkConfigured; aliases go into `taken` alone.
  std::vector<std::string> names;
  std::set<std::string> taken;  // names and aliases in upper case: what an alias may not be
};

// Read once per run. Afterwards NextAlias adds the aliases it hands out to `taken`, while `names`
// stays as read.
Configured ConfiguredItems(Context& context) {
  Configured configured;
  for (const Item& item : AllItems(*context.expert)) {
    configured.names.push_back(item.Name());
    configured.taken.insert(zu::rules::ToUpperAscii(item.Name()));
    if (!item.Text(tags::Alias).empty()) configured.taken.insert(zu::rules::ToUpperAscii(item.Text(tags::Alias)));
  }
  return configured;
}

// Both `configured` and `counter` carry over from call to call, so a number is not handed out
// twice, even if its instrument was refused. With prefix "lan" and an item already called LAN1,
// the first call gives lan2 and the next lan3.
std::string NextAlias(const std::string& prefix, Configured& configured, unsigned& counter) {
  for (;;) {
    const std::string alias = prefix + std::to_string(++counter);
    // The insert both tests and reserves: `second` is true only if the name was free. Comparing in
    // upper case makes lan1 and LAN1 the same alias.
    if (configured.taken.insert(zu::rules::ToUpperAscii(alias)).second) return alias;
  }
}

// One attempt to add an instrument. `refusal` has a meaning only while `added` is false; its
// initial value is just a filler. `name` starts as the suggested name and gives way to the name of
// the created item, if that is known.
struct Outcome {
  std::string name;
  std::string alias;
  bool added = false;
  HostError refusal{0, ""};
};

// ValidateNewItemRequest, then CreateNewItem, as `add tcpip` does.
Outcome AddFound(Context& context, const FoundInstrument& instrument, const std::string& alias) {
  Outcome outcome;
  outcome.name = instrument.suggestedName;
  outcome.alias = alias;
  const std::string what = "adding " + instrument.suggestedName + " as " + alias;
  // A HostError ends this attempt only. It is kept in the outcome, so the caller can go on with
  // the next instrument.
  try {
    TcpipTarget target{instrument.address, {}, {}};
    // A raw SCPI socket is addressed by its port, the other protocols by a device name: hislip0
    // for HiSLIP, inst0 for the rest. Only one of the two fields is filled.
    if (instrument.protocol == Protocol::kScpiRaw) {
      target.port = instrument.port;
    } else {
      target.device = instrument.protocol == Protocol::kHislip ? "hislip0" : "inst0";
    }
    ComPtr<HostBag> request = NewRequest();
    PutTcpipTarget(request.get(), target);
    PutBool(request.get(), tags::IsDevice, true);
    PutText(request.get(), tags::Alias, alias);
    IvqSysExpertCreateDelete* createDelete = context.expert->createDelete();
    ComPtr<IvqSysEnumPropertyTag> used;
    int32_t third = 0;
    // Check throws on a failed result, so a request that does not pass validation does not reach
    // CreateNewItem.
    Check(createDelete->ValidateNewItemRequest(request.get(), used.Put(), &third), what);
    int32_t status = 0;
    ComPtr<IvqSysPropertyBag4> created;
    Check(createDelete->CreateNewItem(request.get(), &status, created.Put()), what);
    // The expert may succeed without handing back the item, or with one that has no name. The
    // suggested name then stays, and the instrument still counts as added.
    if (created) {
      const Item item = ReadItem(created.get(), what);
      if (!item.Name().empty()) outcome.name = item.Name();
    }
    outcome.added = true;
  } catch (const HostError& error) {
    outcome.refusal = error;
  }
  return outcome;
}

json SightingJson(const zu::discovery::Sighting& sighting) {
  json txt = json::object();
  for (const auto& [key, value] : sighting.txt) txt[key] = value;
  json row{{"via", sighting.via}, {"protocol", zu::discovery::ProtocolName(sighting.protocol)}, {"port", sighting.port}};
  // Fields that a sighting may lack are left out rather than written empty. The identification is
  // written in any case, even if it is empty.
  if (!sighting.instance.empty()) row["instance"] = sighting.instance;
  if (!sighting.hostName.empty()) row["hostName"] = sighting.hostName;
  if (!sighting.txt.empty()) row["txt"] = txt;
  row["identification"] = sighting.identification;
  return row;
}

void PrintJson(Context& context, const DiscoverRequest& request, const zu::discovery::DiscoveryReport& report,
               const std::vector<Outcome>& outcomes) {
  json instruments = json::array();
  for (const FoundInstrument& instrument : report.instruments) {
    json sightings = json::array();
    for (const auto& sighting : instrument.sightings) sightings.push_back(SightingJson(sighting));
    instruments.push_back(json{{"address", instrument.address},
                               {"protocol", zu::discovery::ProtocolName(instrument.protocol)},
                               {"port", instrument.port},
                               {"identification", instrument.identification},
                               {"suggestedName", instrument.suggestedName},
                               {"configured", instrument.configured},
                               {"configuredAs", instrument.configuredAs},
                               {"sightings", sightings}});
  }
  json added = json::array(), refusals = json::array();
  for (const Outcome& outcome : outcomes) {
    if (outcome.added) {
      added.push_back(json{{"name", outcome.name}, {"alias", outcome.alias}});
    } else {
      json refusal{{"name", outcome.name}, {"alias", outcome.alias}, {"message", outcome.refusal.Line()}};
      // The code fields appear only for a refusal that carries a result code; the message is there
      // for each one.
      if (outcome.refusal.hasCode()) {
        refusal["code"] = HexCode(outcome.refusal.code());
        refusal["codeName"] = outcome.refusal.codeName();
      }
      refusals.push_back(refusal);
    }
  }
  json document{{"interfaces", report.interfaces}, {"mdns", request.mdns}, {"instruments", instruments},
                {"notes", report.notes}};
  // Without --add both lists are absent, not empty, so a reader can tell "not asked to add" from
  // "nothing to add".
  if (request.add) {
    document["added"] = added;
    document["refused"] = refusals;
  }
  *context.out << document.dump(2) << '\n';
}

void PrintText(Context& context, const zu::discovery::DiscoveryReport& report, const std::vector<Outcome>& outcomes) {
  std::vector<std::vector<std::string>> rows{{"ADDRESS", "PROTOCOL", "IDENTIFICATION", "SUGGESTED NAME", "CONFIGURED"}};
  for (const FoundInstrument& instrument : report.instruments) {
    // DiscoverInstruments copies the outcome's name into `configuredAs` after a successful
    // addition, and this search relies on that. Such an instrument is also flagged as configured,
    // so "added" has to be tested before "yes". Testing `o.added` keeps a refused attempt of the
    // same name from matching.
    const auto outcome = std::find_if(outcomes.begin(), outcomes.end(), [&](const Outcome& o) {
      return o.added && o.name == instrument.configuredAs;
    });
    rows.push_back({instrument.address, zu::discovery::ProtocolName(instrument.protocol), instrument.identification,
                    instrument.suggestedName,
                    outcome != outcomes.end() ? "added" : instrument.configured ? "yes" : "no"});
  }
  PrintTable(*context.out, rows);
  *context.out << report.instruments.size() << (report.instruments.size() == 1 ? " instrument" : " instruments")
               << " found";
  if (!report.interfaces.empty()) {
    *context.out << " (broadcast on ";
    for (size_t i = 0; i < report.interfaces.size(); ++i) *context.out << (i ? ", " : "") << report.interfaces[i];
    *context.out << ")";
  }
  *context.out << '\n';
  for (const std::string& note : report.notes) *context.out << "note: " << Visible(note) << '\n';
  for (const Outcome& outcome : outcomes) {
    if (outcome.added) {
      *context.out << "added " << Visible(outcome.name) << " (alias " << Visible(outcome.alias) << ")\n";
    } else {
      *context.out << "refused " << Visible(outcome.refusal.Line()) << '\n';
    }
  }
}

}  // namespace

// CLI11 keeps references to the fields of `request` and writes to them while parsing, so `request`
// must outlive the parse. The defaults shown in the help are read from it during this call.
CLI::App* AddDiscoverCommand(CLI::App& app, DiscoverRequest& request) {
  CLI::App* discover = app.add_subcommand(
      "discover", "find LAN instruments (VXI-11 portmapper broadcast, mDNS) and optionally configure them");
  discover->add_option("--interface", request.interfaces,
                       "broadcast on this interface (repeatable; default: every IPv4 interface with a broadcast "
                       "address)");
  discover->add_option("--timeout", request.timeoutMs,
                       "milliseconds the whole search takes, asking each instrument *IDN? included")
      ->check(CLI::Range(1u, 600000u))
      ->capture_default_str();
  discover->add_flag("--mdns", request.mdns,
                     "also browse mDNS for _lxi._tcp, _vxi-11._tcp, _scpi-raw._tcp and _hislip._tcp (needs a "
                     "running avahi daemon)");
  // Kept so that --alias-prefix can depend on it: giving a prefix without --add is refused by the
  // parser.
  CLI::Option* addOption = discover->add_flag("--add", request.add, "configure every instrument found that is not configured yet");
  discover->add_option("--alias-prefix", request.aliasPrefix,
                       "aliases of added instruments are PREFIX1, PREFIX2, ... (skipping those in use)")
      ->needs(addOption)
      ->capture_default_str();
  return discover;
}

void DiscoverInstruments(Context& context, const DiscoverRequest& request) {
  zu::discovery::DiscoveryOptions options;
  options.interfaces = request.interfaces;
  options.timeout = std::chrono::milliseconds(request.timeoutMs);
  options.mdns = request.mdns;
  zu::discovery::DiscoveryReport report;
  // The library's own error type is turned into a HostError here, so callers have one type to
  // handle. The expert is not asked for its items until the search has succeeded.
  try {
    report = zu::discovery::Discover(options);
  } catch (const zu::discovery::DiscoveryError& error) {
    throw HostError(kExitUsage, "discover", error.what());
  }
  Configured configured = ConfiguredItems(context);
  // Must run before the loop below, which passes over the instruments flagged as configured.
  zu::discovery::MarkConfigured(report.instruments, configured.names);

  std::vector<Outcome> outcomes;
  if (request.add) {
    unsigned counter = 0;
    // By reference, because a successful addition is recorded in the report itself, which is what
    // gets printed.
    for (FoundInstrument& instrument : report.instruments) {
      if (instrument.configured) continue;
      // The alias is reserved before the attempt and is not given back after a refusal, so the
      // numbers of the added instruments may have gaps.
      outcomes.push_back(AddFound(context, instrument, NextAlias(request.aliasPrefix, configured, counter)));
      if (outcomes.back().added) {
        instrument.configured = true;
        instrument.configuredAs = outcomes.back().name;
      }
    }
  }
  const size_t refused = static_cast<size_t>(
      std::count_if(outcomes.begin(), outcomes.end(), [](const Outcome& outcome) { return !outcome.added; }));

  if (context.json) {
    PrintJson(context, request, report, outcomes);
  } else {
    PrintText(context, report, outcomes);
  }
  // Thrown only now, so the output already shows what was added. The total counts attempts, not
  // instruments found: with 5 found, 2 of them configured and 1 refused, the message says "1 of
  // 3".
  if (refused > 0) {
    HostError failure(kExitRefused, "discover --add",
                      std::to_string(refused) + " of " + std::to_string(outcomes.size()) +
                          " instruments could not be added (see above)");
    // The JSON document already lists each refusal under "refused".
    if (context.json) failure.AlreadyInOutput();
    throw failure;
  }
}

}  // namespace visasys
