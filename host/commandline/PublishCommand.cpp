// `visasys publish`: the rack's items, its state and its changes, told to an MQTT broker.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <map>
#include <set>

#include "cli/ProgramConventions.h"
#include "host/client/ChangeFeed.h"
#include "host/client/Errors.h"
#include "host/client/ExpertItems.h"
#include "host/client/FleetTopics.h"
#include "host/client/Text.h"
#include "host/commandline/FleetCommands.h"
#include "host/commandline/FleetSession.h"
#include "kit/ErrnoText.h"

namespace visasys {

namespace {

// How long a clean stop waits for the broker to take the rack's offline state.
constexpr std::chrono::milliseconds kOfflineBound(2000);

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) throw HostError(kExitRefused, "asking the host's name", kit::ErrnoText(errno));
  return name;
}

// The rack's retained messages as the broker holds them (as far as this process knows), and
// what changes them.
class RackPublisher {
 public:
  RackPublisher(Expert& expert, MqttSession& session, std::string rack, std::string host)
      : expert_(expert), session_(session), rack_(std::move(rack)), host_(std::move(host)) {}

  // After a connect: the rack's state and every item again; items that left while the
  // connection was down are cleared. The number of items.
  size_t PublishAll() {
    session_.Publish(StateTopic(rack_), StatePayload(true, zu::cli::kProjectVersion, host_).dump(), true);
    return Refresh(true);
  }

  // Publishes the items whose message differs from the one published last (every item with
  // `all`) and clears those that left. The number of items.
  size_t Refresh(bool all = false) {
    std::map<std::string, std::string> now;
    for (const Item& item : AllItems(expert_)) now[ItemTopic(rack_, item.Name())] = ItemPayload(item).dump();
    // After a connect every item this process ever published and that is gone now is cleared
    // again: a clear sent while the connection was going may never have reached the broker.
    for (const std::string& topic : all ? known_ : Topics(published_)) {
      if (now.count(topic) == 0) session_.Publish(topic, "", true);
    }
    for (const auto& [topic, payload] : now) {
      const auto last = published_.find(topic);
      if (all || last == published_.end() || last->second != payload) session_.Publish(topic, payload, true);
    }
    published_ = std::move(now);
    for (const auto& [topic, payload] : published_) known_.insert(topic);
    return published_.size();
  }

  void Tell(const ChangeEvent& event) { session_.Publish(EventsTopic(rack_), EventPayload(event).dump(), false); }

  // A clean stop: the state a will would have given, and nothing left to send.
  bool GoOffline() {
    if (!session_.Publish(StateTopic(rack_), StatePayload(false, zu::cli::kProjectVersion, host_).dump(), true)) {
      return false;
    }
    return session_.WaitForAcks(kOfflineBound);
  }

  const std::string& rack() const { return rack_; }

 private:
  Expert& expert_;
  MqttSession& session_;
  const std::string rack_;
  const std::string host_;
  static std::set<std::string> Topics(const std::map<std::string, std::string>& messages) {
    std::set<std::string> topics;
    for (const auto& [topic, payload] : messages) topics.insert(topic);
    return topics;
  }

  std::map<std::string, std::string> published_;  // item topic -> payload, as last published
  std::set<std::string> known_;                   // every item topic published since the start
};

// Waits for the stop signal, handling what the session and the feed tell meanwhile.
std::string PublishUntilStopped(SessionInbox& inbox, RackPublisher& publisher, MqttSession& session, int signalFd,
                                std::ostream& out) {
  const std::string url = session.options().broker.Url();
  uint64_t reportPending = 0;  // the connection whose whole state waits for its acknowledgements
  size_t items = 0;
  for (;;) {
    if (std::optional<std::string> stop = inbox.Wait(signalFd, std::nullopt)) return *stop;
    for (SessionNote& note : inbox.Take()) {
      switch (note.kind) {
        case SessionNote::Kind::kConnected:
          items = publisher.PublishAll();
          reportPending = note.generation;
          break;
        case SessionNote::Kind::kChange:
          if (note.change.source == ChangeEvent::Source::kProblem) {
            std::cerr << "visasys: publish: " << Visible(note.change.problem) << std::endl;
            break;
          }
          // The event first: a reader waiting for it should not wait for the rack's re-read.
          publisher.Tell(note.change);
          items = publisher.Refresh();
          break;
        case SessionNote::Kind::kLost:
          std::cerr << "visasys: publish: " << url << ": " << Visible(note.text) << "; connecting again" << std::endl;
          break;
        case SessionNote::Kind::kRefused:
          throw HostError(kExitRefused, "connecting to " + url, note.text);
        default:
          break;
      }
    }
    if (reportPending != 0 && session.Unacknowledged() == 0) {
      out << "published rack " << Visible(publisher.rack()) << ": " << items << " items to " << url << " (connection "
          << reportPending << ")" << std::endl;
      reportPending = 0;
    }
  }
}

}  // namespace

void PublishRack(Context& context, const PublishRequest& request, int signalFd) {
  const std::string host = HostName();
  const std::string rack = request.rack.empty() ? host : request.rack;
  if (const std::string problem = RackNameProblem(rack); !problem.empty()) {
    throw HostError(kExitUsage, "--rack '" + rack + "'", problem + (request.rack.empty() ? " (it is the host's name: give --rack NAME)" : ""));
  }
  MqttSession::Options options = SessionOptions(request.broker);
  options.clientId = "zu-visa-publish-" + rack;
  options.will = std::make_pair(StateTopic(rack), StatePayload(false, zu::cli::kProjectVersion, host).dump());
  SessionInbox inbox;
  MqttSession session(options, inbox.Listener());
  RackPublisher publisher(*context.expert, session, rack, host);

  // The change feed's events come to this thread through the inbox; publish makes no edits.
  ChangeFeed feed(context.expert->ConfigFilePath(), std::chrono::milliseconds(0));
  if (!feed.fileProblem().empty()) {
    std::cerr << "visasys: publish: " << Visible(feed.fileProblem()) << "; only the expert's notices are told" << std::endl;
  }
  feed.Subscribe([&inbox](const ChangeEvent& event) {
    SessionNote note;
    note.kind = SessionNote::Kind::kChange;
    note.change = event;
    inbox.Put(std::move(note));
  });
  IvqSysExpertPlugPlay* plugPlay = context.expert->plugPlay();
  Check(plugPlay->SetChangeSink(feed.noticeSink()), "registering the change sink");
  session.Start();
  std::cerr << "visasys: publishing rack " << Visible(rack) << " to " << options.broker.Url() << " (Ctrl-C to stop)"
            << std::endl;
  std::string stopped;
  try {
    stopped = PublishUntilStopped(inbox, publisher, session, signalFd, *context.out);
  } catch (...) {
    session.Stop();
    plugPlay->SetChangeSink(nullptr);
    feed.Stop();
    throw;
  }
  const bool offline = publisher.GoOffline();
  session.Stop();
  const HRESULT withdrawn = plugPlay->SetChangeSink(nullptr);
  feed.Stop();
  Check(withdrawn, "withdrawing the change sink");
  std::cerr << "visasys: stopped publishing (" << stopped << ")"
            << (offline ? "" : "; the broker did not take the offline state: its last will tells it") << std::endl;
}

}  // namespace visasys
