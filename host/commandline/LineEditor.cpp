/*
 * Reads lines from the terminal through libedit, with completion and a history kept in a file.
 * ReadLine shows the prompt, takes a line and passes it to Remember unless it is blank. libedit
 * calls back through static functions, which find their object again through the client data set
 * in the constructor. The completer given there supplies the candidates, and CompleteHere decides
 * how much of them to insert or list.
 */
#include "host/commandline/LineEditor.h"

#include <histedit.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "host/client/Errors.h"
#include "host/client/Text.h"
#include "kit/ErrnoText.h"

namespace visasys {

namespace {

constexpr int kHistorySize = 1000;

// HOME comes first, then the user's entry in the password database; an empty string when neither
// gives a directory.
std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// Creates each missing directory of `path`'s parent; the errno of the first that fails, or 0.
int MakeParents(const std::string& path) {
  // The search starts at 1 to pass over the root's slash. For "/a/b/c" it makes "/a" and "/a/b"
  // but not "c", which is the file. A directory that exists already counts as success.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string directory = path.substr(0, slash);
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

// The longest start that all `words` share.
std::string CommonStart(const std::vector<std::string>& words) {
  // `words` must not be empty. Each word can only shorten the result: "query" and "quit" leave
  // "qu".
  std::string common = words.front();
  for (const std::string& word : words) {
    size_t same = 0;
    while (same < common.size() && same < word.size() && common[same] == word[same]) ++same;
    common.resize(same);
  }
  return common;
}

}  // namespace

std::string ShellHistoryFile() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is passed over like an unset one, so the history does not depend on
  // the current directory.
  const std::string base = state != nullptr && *state == '/' ? state : HomeDirectory() + "/.local/state";
  return base + "/visasys/history";
}

LineEditor::LineEditor(std::string historyFile, Completer completer)
    : historyFile_(std::move(historyFile)), completer_(std::move(completer)) {
  history_ = history_init();
  editor_ = el_init("visasys", stdin, stdout, stderr);
  if (history_ == nullptr || editor_ == nullptr) {
    throw HostError(kExitRefused, "shell: starting the line editor", kit::ErrnoText(errno));
  }
  HistEvent event;
  history(history_, &event, H_SETSIZE, kHistorySize);
  history(history_, &event, H_SETUNIQUE, 1);
  history(history_, &event, H_LOAD, historyFile_.c_str());  // none yet is no failure
  // Set before the callbacks are registered, since Prompt and Complete read it to find this
  // object.
  el_set(editor_, EL_CLIENTDATA, this);
  el_set(editor_, EL_EDITOR, "emacs");
  el_set(editor_, EL_HIST, history, history_);
  el_set(editor_, EL_PROMPT, &LineEditor::Prompt);
  // The wide form keeps the static names; the narrow one copies them and never frees the copies.
  el_wset(editor_, EL_ADDFN, L"visasys-complete", L"complete a command or name", &LineEditor::Complete);
  el_set(editor_, EL_BIND, "^I", "visasys-complete", nullptr);
  el_source(editor_, nullptr);  // the user's ~/.editrc, as every libedit program
}

LineEditor::~LineEditor() {
  // The editor goes first because it still refers to the history through EL_HIST.
  if (editor_ != nullptr) el_end(editor_);
  if (history_ != nullptr) history_end(history_);
}

const char* LineEditor::Prompt(editline* editor) {
  void* self = nullptr;
  el_get(editor, EL_CLIENTDATA, &self);
  // libedit gets a pointer into prompt_, so that string must not change while a line is being
  // read.
  return static_cast<LineEditor*>(self)->prompt_.c_str();
}

unsigned char LineEditor::Complete(editline* editor, int) {
  void* self = nullptr;
  el_get(editor, EL_CLIENTDATA, &self);
  return static_cast<LineEditor*>(self)->CompleteHere();
}

// One candidate: the rest of it and a blank. Several: what they share; when they share
// nothing more, they are listed under the line.
unsigned char LineEditor::CompleteHere() {
  const LineInfo* info = el_line(editor_);
  // Built from pointer and length because libedit's buffer need not end in a NUL. Only the text
  // left of the cursor counts.
  const std::string before(info->buffer, info->cursor);
  // For "query dm" the start is 6: the completer gets "query " and "dm". Without a blank the whole
  // text is the word.
  const size_t start = before.find_last_of(' ') == std::string::npos ? 0 : before.find_last_of(' ') + 1;
  const std::string word = before.substr(start);
  const std::vector<std::string> candidates = completer_(before.substr(0, start), word);
  if (candidates.empty()) return CC_ERROR;
  if (candidates.size() == 1) {
    // Only the part after the typed word is inserted, so each candidate must begin with that word.
    return el_insertstr(editor_, (candidates.front().substr(word.size()) + " ").c_str()) == 0 ? CC_REFRESH : CC_ERROR;
  }
  const std::string common = CommonStart(candidates);
  if (common.size() > word.size()) {
    return el_insertstr(editor_, common.substr(word.size()).c_str()) == 0 ? CC_REFRESH : CC_ERROR;
  }
  std::string listing = "\n";
  for (const std::string& candidate : candidates) listing += Visible(candidate) + "  ";
  std::cout << listing << std::endl;
  return CC_REDISPLAY;
}

void LineEditor::Remember(const std::string& line) {
  HistEvent event;
  // The line enters the history in memory even after saving has failed, so earlier lines can still
  // be recalled in this session.
  history(history_, &event, H_ENTER, line.c_str());
  if (historyFailed_) return;
  int error = MakeParents(historyFile_);
  if (error == 0) {
    // Cleared so that an old errno is not reported for this save; if the save fails without
    // setting one, EIO stands in.
    errno = 0;
    if (history(history_, &event, H_SAVE, historyFile_.c_str()) < 0) error = errno != 0 ? errno : EIO;
  }
  if (error == 0) return;
  // From here on saving is no longer tried, so the message appears once and not after each line.
  historyFailed_ = true;
  std::cerr << "visasys: shell: cannot save the history in " << Visible(historyFile_) << ": "
            << kit::ErrnoText(error) << " (the session goes on without it)" << std::endl;
}

bool LineEditor::ReadLine(const std::string& prompt, std::string* line) {
  prompt_ = prompt;
  std::cout.flush();  // what the last line printed comes before the prompt
  int count = 0;
  errno = 0;
  const char* text = el_gets(editor_, &count);
  if (text == nullptr || count <= 0) {
    // A negative count is a read error; otherwise the input has ended, which gives false and
    // leaves `line` untouched.
    if (count < 0) throw HostError(kExitRefused, "shell: reading the terminal", kit::ErrnoText(errno));
    std::cout << std::endl;  // the prompt's line ends
    return false;
  }
  *line = text;
  while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
  // A line of blanks only is still returned to the caller but not remembered.
  if (line->find_first_not_of(' ') != std::string::npos) Remember(*line);
  return true;
}

}  // namespace visasys
