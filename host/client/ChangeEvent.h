// One event of the change feed (ChangeFeed.h): a notice of the expert, a change of the VISA
// configuration file by another program, an edit of this process's own, or a problem the
// feed met. Plain values, safe to copy to any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace visasys {

struct ChangeEvent {
  enum class Source { kNotice, kFile, kEdit, kProblem };

  Source source = Source::kNotice;
  std::string time;                  // UTC, "2026-01-05T09:12:44.120Z"
  std::string kind;                  // notice, file: "added", "removed", "changed"
  int32_t code = 0;                  // notice, file: 1 added, 2 removed, 3 changed
  std::vector<std::string> names;    // notice, file, edit: the resources concerned
  std::string file;                  // file: the configuration file's path
  std::vector<std::string> details;  // file: what changed ("alias bench (was dmm)")
  std::string action;                // edit: "alias", "serial", "rename", "remove", "add", "import"
  std::string problem;               // problem: what went wrong, one line
};

// "notice", "file", "edit", "problem": the name of the event on the console's stream.
const char* SourceWord(ChangeEvent::Source source);

// The event as `watch --json` prints it and the console sends it: a notice
// {"time", "kind", "code", "names"}, a file change the same with "file" and "changes", an
// edit {"time", "action", "names"}, a problem {"time", "message"}.
nlohmann::ordered_json ChangeEventJson(const ChangeEvent& event);

}  // namespace visasys
