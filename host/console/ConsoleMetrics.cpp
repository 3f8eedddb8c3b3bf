/*
 * Keeps the counters behind `GET /metrics` and renders them as metrics text. CountChange and
 * CountEdit add to the tallies under one mutex, and Render reads the same tallies under that
 * mutex. The items' presence and kinds are not stored here: Render works them out from the list it
 * is handed. An own edit is counted from the API's answer and passed over in the change feed, so
 * it is not counted twice.
 */
#include "host/console/ConsoleMetrics.h"

#include <cstdio>

#include "host/client/ResultJson.h"
#include "host/console/MetricsText.h"

namespace visasys::serve {

namespace {

// Every series of a counter is there from the start, so that a rate over it begins at zero.
const std::vector<std::string> kNoticeKinds = {"added", "removed", "changed"};
const std::vector<std::string> kEditActions = {"alias", "serial", "rename", "remove", "add", "import"};

// An absent item keeps its sample, at 0, so its series does not vanish when the instrument goes
// away. The labels are taken from the item's JSON summary.
std::string PresenceFamily(const std::vector<Item>& items) {
  std::string text = MetricFamily("visasys_item_present", "gauge", "1 when the item is present, 0 when it is not");
  for (const Item& item : items) {
    const nlohmann::ordered_json row = ItemSummaryJson(item);
    text += MetricSample("visasys_item_present",
                         {{"name", row["name"]}, {"alias", row["alias"]}, {"kind", row["kind"]},
                          {"manufacturer", row["manufacturer"]}, {"model", row["model"]}},
                         item.Present() ? 1 : 0);
  }
  return text;
}

// Only kinds that occur in `items` get a sample: a kind whose last item goes disappears instead of
// falling to 0.
std::string KindsFamily(const std::vector<Item>& items) {
  std::map<std::string, size_t> kinds;
  for (const Item& item : items) ++kinds[item.KindName()];
  std::string text = MetricFamily("visasys_items", "gauge", "items of each interface kind");
  for (const auto& [kind, count] : kinds) text += MetricSample("visasys_items", {{"kind", kind}}, static_cast<double>(count));
  return text;
}

std::string CounterFamily(const std::string& name, const std::string& help, const std::string& label,
                          const std::vector<std::string>& always, const std::map<std::string, uint64_t>& counts) {
  std::map<std::string, uint64_t> all = counts;
  // emplace leaves a value that was already counted alone, so this only fills in zeros. With
  // "added" at 2, the notices come out as added 2, changed 0, removed 0. A value outside `always`
  // still shows once it has been counted.
  for (const std::string& value : always) all.emplace(value, 0);
  std::string text = MetricFamily(name, "counter", help);
  for (const auto& [value, count] : all) text += MetricSample(name, {{label, value}}, static_cast<double>(count));
  return text;
}

}  // namespace

// The bounds must stay in ascending order and match saveBuckets_ in number, as CountEdit and
// Render use one index for both.
const std::array<double, 11>& ConsoleMetrics::SaveBuckets() {
  static const std::array<double, 11> bounds = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5};
  return bounds;
}

void ConsoleMetrics::CountChange(const ChangeEvent& event) {
  const std::lock_guard<std::mutex> hold(mutex_);
  switch (event.source) {
    case ChangeEvent::Source::kNotice: ++notices_[event.kind]; break;
    case ChangeEvent::Source::kFile: ++fileChanges_; break;
    case ChangeEvent::Source::kEdit:  // counted by CountEdit, as the API answers
    case ChangeEvent::Source::kProblem: break;
  }
}

void ConsoleMetrics::CountEdit(const std::string& action, std::chrono::steady_clock::duration took, int status) {
  const double seconds = std::chrono::duration<double>(took).count();
  const std::lock_guard<std::mutex> hold(mutex_);
  // Tested before the 2xx check, which would otherwise count a failed save as a refusal. Neither
  // kind of failure adds its duration to the histogram.
  if (status >= 500) {
    ++saveFailures_;
    return;
  }
  if (status < 200 || status >= 300) {
    ++refusedEdits_;
    return;
  }
  ++saves_;
  ++edits_[action];
  saveSeconds_ += seconds;
  // Buckets are cumulative, so there is no break at the first match: a save of 0.3 s adds one to
  // the buckets of 0.5, 1 and 2.5.
  for (size_t i = 0; i < SaveBuckets().size(); ++i) {
    if (seconds <= SaveBuckets()[i]) ++saveBuckets_[i];
  }
}

std::string ConsoleMetrics::Render(const std::vector<Item>& items) const {
  std::string text = PresenceFamily(items) + KindsFamily(items);
  // Taken only now, since the two families above read nothing but the caller's items.
  const std::lock_guard<std::mutex> hold(mutex_);
  text += CounterFamily("visasys_notices_total", "the expert's change notices, by kind", "kind", kNoticeKinds, notices_);
  text += CounterFamily("visasys_edits_total", "the edits of the API that succeeded (and saved), by action", "action", kEditActions, edits_);
  text += MetricFamily("visasys_config_file_changes_total", "counter",
                       "changes of the configuration file by other programs, one per resource");
  text += MetricSample("visasys_config_file_changes_total", {}, static_cast<double>(fileChanges_));
  text += MetricFamily("visasys_edits_refused_total", "counter", "edits of the API the expert refused before saving");
  text += MetricSample("visasys_edits_refused_total", {}, static_cast<double>(refusedEdits_));
  text += MetricFamily("visasys_config_save_failures_total", "counter",
                       "edits of the API whose configuration file could not be read or saved");
  text += MetricSample("visasys_config_save_failures_total", {}, static_cast<double>(saveFailures_));
  const std::string saves = "visasys_config_save_duration_seconds";
  text += MetricFamily(saves, "histogram", "the expert's call of each edit of the API that saved the configuration file");
  for (size_t i = 0; i < SaveBuckets().size(); ++i) {
    char bound[32];
    // %g writes the bound without trailing zeros, so 0.0025 becomes the label "0.0025" and 1
    // becomes "1".
    std::snprintf(bound, sizeof bound, "%g", SaveBuckets()[i]);
    text += MetricSample(saves + "_bucket", {{"le", bound}}, static_cast<double>(saveBuckets_[i]));
  }
  // Every save falls under +Inf, so this bucket equals the count below, including saves slower
  // than 2.5 s that no other bucket holds.
  text += MetricSample(saves + "_bucket", {{"le", "+Inf"}}, static_cast<double>(saves_));
  text += MetricSample(saves + "_sum", {}, saveSeconds_);
  text += MetricSample(saves + "_count", {}, static_cast<double>(saves_));
  return text;
}

}  // namespace visasys::serve
