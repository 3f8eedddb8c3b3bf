#include "host/console/EventRoute.h"

#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include "host/client/Text.h"
#include "host/console/ApiError.h"

namespace visasys::serve {

namespace {

using json = nlohmann::ordered_json;

// A stream with nothing to say sends a comment this often, so a dead client is noticed.
constexpr std::chrono::seconds kKeepAlive(15);

// One subscription of the hub as the body of an answer.
class EventStreamAnswer : public ResponseStream {
 public:
  EventStreamAnswer(EventHub& hub, std::shared_ptr<EventHub::Subscription> subscription)
      : hub_(hub), subscription_(std::move(subscription)) {}
  void Watch(std::function<void()> waker) override { subscription_->SetWaker(std::move(waker)); }
  std::optional<std::string> Take() override {
    std::optional<std::vector<std::string>> events = subscription_->Take();
    if (!events) return std::nullopt;  // dropped as too slow, or the server stops
    std::string text;
    for (const std::string& event : *events) text += event;
    return text;
  }
  void Cancel() override { hub_.Cancel(subscription_); }
  std::chrono::milliseconds heartbeat() const override { return kKeepAlive; }
  std::string heartbeatText() const override { return ": keep-alive\n\n"; }

 private:
  EventHub& hub_;
  std::shared_ptr<EventHub::Subscription> subscription_;
};

}  // namespace

void AddEventRoute(Router& router, EventHub& hub) {
  router.Get("/api/events", [&hub](const HttpRequest&, HttpResponse& response) {
    const std::string greeting =
        "retry: 2000\nevent: hello\ndata: " + json{{"time", UtcNowText()}}.dump() + "\n\n";
    std::shared_ptr<EventHub::Subscription> subscription = hub.Subscribe(greeting);
    if (!subscription) {
      response = JsonAnswer(503, ErrorJson("events", E_FAIL, "TOO_MANY_STREAMS", "too many event streams are open"));
      return;
    }
    response.SetHeader("Content-Type", "text/event-stream");
    response.stream = std::make_shared<EventStreamAnswer>(hub, subscription);
  });
}

void PublishChange(EventHub& hub, const ChangeEvent& event) {
  hub.Publish(SourceWord(event.source), ChangeEventJson(event).dump());
}

}  // namespace visasys::serve
