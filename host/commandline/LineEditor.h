// LineEditor: lines typed at a terminal, with editing, a history kept in a file and
// completion by TAB, through libedit (BSD-licensed, so visasys keeps its permissive licence).
//
// One thread. The history file's directory is created when missing; the first failure to
// write the file is reported once on standard error and the session goes on without saving.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct editline;
struct history;

namespace visasys {

class LineEditor {
 public:
  // The words that may replace `word`, the word before the cursor, given the line's text
  // before that word.
  using Completer = std::function<std::vector<std::string>(const std::string& before, const std::string& word)>;

  LineEditor(std::string historyFile, Completer completer);
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  // Shows `prompt` and returns the line typed, without its newline; false at end of input
  // (Ctrl-D on an empty line). Throws HostError when the terminal cannot be read.
  bool ReadLine(const std::string& prompt, std::string* line);

 private:
  static unsigned char Complete(editline* editor, int key);
  static const char* Prompt(editline* editor);
  unsigned char CompleteHere();
  void Remember(const std::string& line);

  std::string historyFile_;
  Completer completer_;
  std::string prompt_;
  editline* editor_ = nullptr;
  history* history_ = nullptr;
  bool historyFailed_ = false;  // reported once
};

// $XDG_STATE_HOME/visasys/history, else ~/.local/state/visasys/history (HOME, else the
// password database's home directory).
std::string ShellHistoryFile();

}  // namespace visasys
