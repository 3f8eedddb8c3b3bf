// `visasys fleet`: every rack's instruments from the broker's retained messages, and with
// --watch every event as it comes. Also the command-line table of `publish` and `fleet`.
#include <chrono>
#include <iostream>

#include "host/client/Errors.h"
#include "host/client/FleetTopics.h"
#include "host/client/FleetView.h"
#include "host/client/Text.h"
#include "host/commandline/FleetCommands.h"
#include "host/commandline/FleetSession.h"

namespace visasys {

namespace {

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// The retained messages have settled when none came for this long after the subscriptions
// were acknowledged...
constexpr std::chrono::milliseconds kSettleQuiet(500);
// ...or when this much passed since (a broker that keeps sending them).
constexpr std::chrono::milliseconds kSettleLongest(10000);
// How long the first connection may take before the command gives up.
constexpr std::chrono::milliseconds kConnectBound(10000);

// A rack that is offline keeps its rows; only the mark tells them apart, so an offline rack bench1
// shows as "bench1 (offline)".
std::string RackColumn(const FleetView& view, const std::string& rack) {
  return view.Online(rack) ? Visible(rack) : Visible(rack) + " (offline)";
}

// The heading is the first row, and each item's row must keep the same eight columns in the same
// order. Text that came from the broker goes through Visible before it is printed.
void PrintFleet(std::ostream& out, const FleetView& view, const std::string& find) {
  std::vector<std::vector<std::string>> rows{
      {"RACK", "NAME", "ALIAS", "KIND", "PRESENT", "MANUFACTURER", "MODEL", "SERIAL"}};
  const std::vector<FleetItem> items = view.Items(find);
  for (const FleetItem& item : items) {
    rows.push_back({RackColumn(view, item.rack), Visible(item.name), Visible(item.alias), Visible(item.kind),
                    item.present ? "yes" : "no", Visible(item.manufacturer), Visible(item.model),
                    Visible(item.serialNumber)});
  }
  PrintTable(out, rows);
  // The racks are counted without `find`, so the last line covers the whole fleet even when few
  // items match: 2 matches on 3 racks, one of them offline, end as "2 items on 3 racks (1
  // offline)".
  const std::vector<FleetRack> racks = view.Racks();
  size_t offline = 0;
  for (const FleetRack& rack : racks) offline += view.Online(rack.name) ? 0 : 1;
  out << items.size() << (items.size() == 1 ? " item" : " items") << " on " << racks.size()
      << (racks.size() == 1 ? " rack" : " racks") << " (" << offline << " offline)" << std::endl;
}

// One line of --watch: an event of a rack, or a rack going online or offline.
void PrintLive(std::ostream& out, bool asJson, const FleetUpdate& update, const FleetView& view) {
  // A change of state carries no event, so the new state is asked of the view. The caller must
  // therefore have applied the message before it calls this. The time is this host's clock at
  // printing, while an event's line shows the time in the event itself.
  if (update.kind == FleetUpdate::Kind::kState) {
    const std::string state = view.Online(update.rack) ? "online" : "offline";
    if (asJson) {
      out << json{{"time", UtcNowText()}, {"rack", update.rack}, {"state", state}}.dump() << std::endl;
    } else {
      out << UtcNowText() << "  " << Visible(update.rack) << "  " << state << std::endl;
    }
    return;
  }
  // The JSON form passes the event on unchanged beside its rack, one document to a line; the text
  // form below picks out a few fields.
  const json& event = update.event;
  if (asJson) {
    out << json{{"rack", update.rack}, {"event", event}}.dump() << std::endl;
    return;
  }
  // A key that is missing or holds no string gives an empty text. The test with contains must come
  // first, because operator[] on a const object requires the key to exist.
  const auto text = [&event](const char* key) {
    return event.contains(key) && event[key].is_string() ? Visible(event[key].get<std::string>()) : std::string();
  };
  std::string line = text("time") + "  " + Visible(update.rack) + "  " + (event.contains("kind") ? text("kind") : text("action")) + "  ";
  if (event.contains("names") && event["names"].is_array()) {
    bool first = true;
    for (const json& name : event["names"]) {
      // Entries that are no strings are skipped, and `first` changes only after one was added, so
      // ["a", 3, "b"] gives "a, b" with no stray comma.
      if (!name.is_string()) continue;
      line += (first ? "" : ", ") + Visible(name.get<std::string>());
      first = false;
    }
  }
  if (event.contains("changes") && event["changes"].is_array() && !event["changes"].empty()) {
    // Only the last part of the path is shown: "/etc/x/visa.ini" gives "visa.ini". Without a slash
    // rfind gives npos, and npos + 1 wraps to 0, so the whole text stays.
    line += "  " + Visible(text("file").substr(text("file").rfind('/') + 1)) + ":";
    bool first = true;
    for (const json& change : event["changes"]) {
      if (!change.is_string()) continue;
      line += (first ? " " : "; ") + Visible(change.get<std::string>());
      first = false;
    }
  }
  // The flush of endl hands each line on at once, also when the output is a pipe or a file.
  out << line << std::endl;
}

// A refused login ends the command: the session has ended.
void ThrowIfRefused(const SessionNote& note, const std::string& url) {
  if (note.kind != SessionNote::Kind::kRefused) return;
  throw HostError(kExitRefused, "connecting to " + url, note.text);
}

// Connects and takes the retained messages until they settled.
void Settle(SessionInbox& inbox, FleetView& view, const std::string& url, int signalFd) {
  // This bound covers only the time up to the first acknowledged subscription. From then on the
  // two settle limits decide, and the loop works out its deadline anew on each pass, so a wait
  // that ends early does no harm.
  const Clock::time_point connectBy = Clock::now() + kConnectBound;
  // Both are empty until the first kSubscribed note, which sets the two in the same pass below;
  // where subscribedAt has a value, quietUntil has one too.
  std::optional<Clock::time_point> subscribedAt, quietUntil;
  std::string lastProblem = "no answer";
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (!subscribedAt && now >= connectBy) {
      throw HostError(kExitRefused, "reaching the broker " + url, lastProblem + " (for " +
                      std::to_string(kConnectBound.count() / 1000) + " s)");
    }
    // With the acknowledgement at 0 ms and retained messages at 100 and 300 ms, this returns at
    // about 800 ms. Without any message it returns at about 500 ms, and with one every 200 ms at
    // 10 s.
    if (subscribedAt && (now >= *quietUntil || now >= *subscribedAt + kSettleLongest)) return;
    const Clock::time_point until = subscribedAt ? std::min(*quietUntil, *subscribedAt + kSettleLongest) : connectBy;
    // Rounded up, since a remainder of 0.4 ms cut down to 0 would make the wait return at once and
    // the loop spin until the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    if (inbox.Wait(signalFd, left)) return;
    for (SessionNote& note : inbox.Take()) {
      ThrowIfRefused(note, url);
      if (note.kind == SessionNote::Kind::kMessage) view.Apply(note.text, note.payload);
      // Losing the connection does not end the wait. The reason is kept, so that the error at the
      // time limit can name the latest one instead of "no answer".
      if (note.kind == SessionNote::Kind::kLost) lastProblem = note.text;
      // Set once only: a later acknowledgement, as after a reconnect, extends the quiet time but
      // not the longest time. Live messages reach the view without extending either.
      if (note.kind == SessionNote::Kind::kSubscribed && !subscribedAt) subscribedAt = Clock::now();
      if (subscribedAt && (note.kind == SessionNote::Kind::kSubscribed || note.retained)) {
        quietUntil = Clock::now() + kSettleQuiet;
      }
    }
  }
}

void Watch(SessionInbox& inbox, FleetView& view, const std::string& url, int signalFd, std::ostream& out, bool asJson) {
  for (;;) {
    // No timeout is needed here: a note or a stop signal ends the wait, and a return without a
    // signal leads to Take, which may also give nothing.
    if (std::optional<std::string> stop = inbox.Wait(signalFd, std::nullopt)) {
      std::cerr << "visasys: stopped watching the fleet (" << *stop << ")" << std::endl;
      return;
    }
    for (SessionNote& note : inbox.Take()) {
      ThrowIfRefused(note, url);
      if (note.kind == SessionNote::Kind::kLost) {
        // Problems go to standard error, so that standard output holds only the list and the
        // events.
        std::cerr << "visasys: fleet: " << url << ": " << Visible(note.text) << "; connecting again" << std::endl;
      }
      // Retained messages come again after a reconnect: the view takes them, quietly.
      if (note.kind != SessionNote::Kind::kMessage || note.retained) continue;
      // Apply runs before printing because PrintLive reads the rack's state from the view. Updates
      // of other kinds change the view but print nothing.
      const FleetUpdate update = view.Apply(note.text, note.payload);
      if (update.kind == FleetUpdate::Kind::kState || update.kind == FleetUpdate::Kind::kEvent) {
        PrintLive(out, asJson, update, view);
      }
    }
    // Tested once per batch, so a failed output ends the command instead of letting it watch on
    // with nobody reading. The stream keeps no errno, hence the general EIO.
    if (!out) throw OutputFailure(EIO);
  }
}

}  // namespace

// The options are bound to the members of `publish` and `fleet` and filled when `app` parses, so
// both requests must outlive the parsing.
FleetSubcommands AddFleetCommands(CLI::App& app, PublishRequest& publish, FleetRequest& fleet) {
  FleetSubcommands commands;
  commands.publish = app.add_subcommand(
      "publish", "publish this rack's items, state and changes to an MQTT broker, until Ctrl-C");
  AddBrokerOptions(*commands.publish, publish.broker);
  commands.publish->add_option("--rack", publish.rack,
                               "the rack's name in the topics (default: the host's name; no '/', '+' or '#', "
                               "64 bytes at most)")
      ->type_name("NAME");
  commands.fleet = app.add_subcommand("fleet", "list every rack's instruments from an MQTT broker");
  AddBrokerOptions(*commands.fleet, fleet.broker);
  commands.fleet->add_flag("--watch", fleet.watch, "then print each rack's events as they come, until Ctrl-C");
  commands.fleet->add_option("--find", fleet.find, "only the instruments whose alias, model or serial number holds TEXT (any letter case)")
      ->type_name("TEXT");
  return commands;
}

void ShowFleet(const FleetRequest& request, bool json, std::ostream& out, int signalFd) {
  MqttSession::Options options = SessionOptions(request.broker);
  options.subscriptions = {AllStatesTopic(), AllItemsTopic()};
  if (request.watch) options.subscriptions.push_back(AllEventsTopic());
  // Declared before the session, whose listener points into the inbox, so that the inbox is
  // destroyed after it.
  SessionInbox inbox;
  MqttSession session(options, inbox.Listener());
  const std::string url = options.broker.Url();
  FleetView view;
  session.Start();
  Settle(inbox, view, url, signalFd);
  if (json) {
    // With --watch the list is written on a single line, as the events after it are, so a reader
    // can take one JSON document per line. Without it the one document is indented by 2.
    out << (request.watch ? FleetJson(view, request.find).dump() : FleetJson(view, request.find).dump(2)) << std::endl;
  } else {
    PrintFleet(out, view, request.find);
  }
  if (request.watch) Watch(inbox, view, url, signalFd, out, json);
}

}  // namespace visasys
