// A README's transcript of visasys commands, for the tests that run it: the lines between
// "<!-- NAME transcript" and "<!-- end of NAME transcript", each "    $ build/bin/visasys ..."
// a command, the indented lines after it its output (standard output, then standard error),
// and "    (exit status N)" its status. Test support only (header-only).
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace visasys::testing {

struct TranscriptStep {
  std::vector<std::string> args;
  std::string expected;
  int status = 0;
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

// The steps of the transcript `name` in the file at `path`; empty when there is none.
inline std::vector<TranscriptStep> ReadmeTranscript(const std::string& path, const std::string& name) {
  std::ifstream readme(path);
  std::vector<TranscriptStep> steps;
  bool inside = false;
  std::string line;
  const std::string prompt = "    $ build/bin/visasys ";
  while (std::getline(readme, line)) {
    if (line.rfind("<!-- " + name + " transcript", 0) == 0) {
      inside = true;
    } else if (line.rfind("<!-- end of " + name + " transcript", 0) == 0) {
      inside = false;
    } else if (inside && line.rfind(prompt, 0) == 0) {
      steps.push_back(TranscriptStep{TranscriptWords(line.substr(prompt.size())), "", 0});
    } else if (inside && !steps.empty() && line.rfind("    (exit status ", 0) == 0) {
      steps.back().status = std::stoi(line.substr(17));
    } else if (inside && !steps.empty() && line.rfind("    ", 0) == 0) {
      steps.back().expected += line.substr(4) + "\n";
    }
  }
  return steps;
}

}  // namespace visasys::testing
