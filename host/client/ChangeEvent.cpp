/*
 * Turns an event into its stream name and its JSON object, choosing both by the event's source
 * alone, so fields that belong to another source are left out even when they are set.
 */
#include "host/client/ChangeEvent.h"

namespace visasys {

const char* SourceWord(ChangeEvent::Source source) {
  switch (source) {
    case ChangeEvent::Source::kNotice: return "notice";
    case ChangeEvent::Source::kFile: return "file";
    case ChangeEvent::Source::kEdit: return "edit";
    case ChangeEvent::Source::kProblem: return "problem";
  }
  // Reached only by a value outside the enumerators, which ChangeEventJson likewise gives the
  // shape of a notice.
  return "notice";
}

nlohmann::ordered_json ChangeEventJson(const ChangeEvent& event) {
  using json = nlohmann::ordered_json;
  switch (event.source) {
    case ChangeEvent::Source::kEdit:
      // ordered_json keeps the keys in the order written here, so their order is part of the
      // output.
      return json{{"time", event.time}, {"action", event.action}, {"names", event.names}};
    case ChangeEvent::Source::kProblem:
      return json{{"time", event.time}, {"message", event.problem}};
    case ChangeEvent::Source::kFile:
      return json{{"time", event.time}, {"kind", event.kind},   {"code", event.code},
                  {"names", event.names}, {"file", event.file}, {"changes", event.details}};
    case ChangeEvent::Source::kNotice:
      break;
  }
  return json{{"time", event.time}, {"kind", event.kind}, {"code", event.code}, {"names", event.names}};
}

}  // namespace visasys
