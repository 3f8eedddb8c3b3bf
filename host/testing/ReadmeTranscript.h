// A README's transcripts, for the tests that run them. Test support only (header-only).
//
// A transcript is the lines between "<!-- NAME transcript" and "<!-- end of NAME transcript".
// In it, each "    $ COMMAND" line is a step: "build/bin/visasys ...", "build/bin/zu-rsrcid
// ...", or a command of the system such as "grep ..." ($W stands for the demo's directory).
// The indented lines after it are its output (standard output, then standard error), and
// "    (exit status N)" its status.
//
// Two terminals: a command marked "# terminal 1" keeps running in the background while the
// next steps run; the lines under it are what it says on standard error once it is ready. An
// output line marked "# terminal 1" after a later step is the background command's next line
// on standard output, printed because of that step. "    ^C..." sends it SIGINT; the rest of
// that line is what it says on standard error as it ends.
//
// Two demo copies: "# on the first" or "# on the second" after a command runs it, and the
// commands after it, with the variables of that copy (in the first copy's directory, so that
// a file written on one is read on the other).
//
// A block of commands in prose, between "<!-- NAME commands" and "<!-- end of NAME commands",
// lists commands without their output: each indented line that begins with "build/bin/" is
// one, without a comment after two blanks and "#" (other lines, such as the export of the
// variables, are left alone).
#pragma once

#include <fstream>
#include <set>
#include <utility>
#include <string>
#include <vector>

namespace visasys::testing {

struct TranscriptStep {
  std::vector<std::string> args;       // the words after the program
  std::string expected;                // output lines, each ending in "\n"
  int status = 0;
  std::string program = "visasys";     // "visasys", "zu-rsrcid", or a command such as "grep"
  bool background = false;             // marked "# terminal 1"
  bool interrupt = false;              // a "^C" line: SIGINT to the background command
  int copy = 1;                        // the demo copy whose variables it runs with
  std::vector<std::string> backgroundLines;  // what the background command printed meanwhile
};

// The README's words for a command: split at blanks, single quotes keep a word whole.
inline std::vector<std::string> TranscriptWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '\'') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// Takes a trailing "# terminal N" off `line`; returns N, or 0 when there is none.
inline int TakeTerminalMark(std::string* line) {
  const size_t at = line->rfind("# terminal ");
  if (at == std::string::npos || at + 11 >= line->size()) return 0;
  const std::string number = line->substr(at + 11);
  if (number.find_first_not_of("0123456789") != std::string::npos) return 0;
  line->erase(at);
  while (!line->empty() && line->back() == ' ') line->pop_back();
  return std::stoi(number);
}

// Takes a trailing "# on the first" or "# on the second" off `line`; returns 1 or 2, or 0
// when there is none.
inline int TakeCopyMark(std::string* line) {
  for (const auto& [mark, copy] : {std::pair<const char*, int>{"# on the first", 1}, {"# on the second", 2}}) {
    const std::string text = mark;
    if (line->size() >= text.size() && line->compare(line->size() - text.size(), text.size(), text) == 0) {
      line->erase(line->size() - text.size());
      while (!line->empty() && line->back() == ' ') line->pop_back();
      return copy;
    }
  }
  return 0;
}

// The steps of the transcript `name` in the file at `path`; empty when there is none.
inline std::vector<TranscriptStep> ReadmeTranscript(const std::string& path, const std::string& name) {
  std::ifstream readme(path);
  std::vector<TranscriptStep> steps;
  bool inside = false;
  std::string line;
  const std::string prompt = "    $ ";
  while (std::getline(readme, line)) {
    if (line.rfind("<!-- " + name + " transcript", 0) == 0) {
      inside = true;
    } else if (line.rfind("<!-- end of " + name + " transcript", 0) == 0) {
      inside = false;
    } else if (!inside) {
      continue;
    } else if (line.rfind(prompt, 0) == 0) {
      std::string command = line.substr(prompt.size());
      TranscriptStep step;
      step.background = TakeTerminalMark(&command) == 1;
      const int copy = TakeCopyMark(&command);
      step.copy = copy != 0 ? copy : (steps.empty() ? 1 : steps.back().copy);
      step.args = TranscriptWords(command);
      if (step.args.empty()) continue;
      step.program = step.args.front();
      if (step.program.rfind("build/bin/", 0) == 0) step.program = step.program.substr(10);
      step.args.erase(step.args.begin());
      steps.push_back(step);
    } else if (steps.empty() || line.rfind("    ", 0) != 0) {
      continue;
    } else if (line.rfind("    ^C", 0) == 0) {
      TranscriptStep stop;
      stop.interrupt = true;
      stop.program = steps.back().program;
      stop.expected = line.substr(6) + "\n";
      steps.push_back(stop);
    } else if (line.rfind("    (exit status ", 0) == 0) {
      steps.back().status = std::stoi(line.substr(17));
    } else {
      std::string output = line.substr(4);
      if (TakeTerminalMark(&output) == 1 && !steps.back().background) {
        steps.back().backgroundLines.push_back(output);
      } else {
        steps.back().expected += output + "\n";
      }
    }
  }
  return steps;
}

// The commands of the prose block `name` (each split into words, "build/bin/" kept).
inline std::vector<std::vector<std::string>> ReadmeCommands(const std::string& path, const std::string& name) {
  std::ifstream readme(path);
  std::vector<std::vector<std::string>> commands;
  bool inside = false;
  std::string line;
  while (std::getline(readme, line)) {
    if (line.rfind("<!-- " + name + " commands", 0) == 0) {
      inside = true;
    } else if (line.rfind("<!-- end of " + name + " commands", 0) == 0) {
      inside = false;
    } else if (inside && line.rfind("    build/bin/", 0) == 0) {
      std::string command = line.substr(4);
      // A comment after the command: "build/bin/zu-rsrcid show    # the file ...".
      if (const size_t comment = command.find("  #"); comment != std::string::npos) command.erase(comment);
      commands.push_back(TranscriptWords(command));
    }
  }
  return commands;
}

// Every "    $ " line of the file that lies in no transcript of the given names, as
// "LINE-NUMBER: TEXT": a transcript that no test runs.
inline std::vector<std::string> UncheckedPromptLines(const std::string& path, const std::set<std::string>& names) {
  std::ifstream readme(path);
  std::vector<std::string> unchecked;
  std::string line, current;
  int number = 0;
  while (std::getline(readme, line)) {
    ++number;
    if (line.rfind("<!-- end of ", 0) == 0) {
      current.clear();
    } else if (line.rfind("<!-- ", 0) == 0 && line.find(" transcript") != std::string::npos) {
      const std::string rest = line.substr(5);
      current = rest.substr(0, rest.find(' '));
    } else if (line.rfind("    $ ", 0) == 0 && names.count(current) == 0) {
      unchecked.push_back(std::to_string(number) + ": " + line);
    }
  }
  return unchecked;
}

}  // namespace visasys::testing
