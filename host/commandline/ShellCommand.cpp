#include "host/commandline/ShellCommand.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "host/client/Errors.h"
#include "host/commandline/LineEditor.h"
#include "host/commandline/ShellSession.h"
#include "kit/ErrnoText.h"
#include "kit/ProgramSystemCalls.h"

namespace visasys {

namespace {

// The lines of a descriptor that is no terminal, read with read(2) so that a failure shows.
class DescriptorLines {
 public:
  explicit DescriptorLines(int fd) : fd_(fd) {}

  bool Next(std::string* line) {
    for (;;) {
      if (const size_t newline = buffer_.find('\n'); newline != std::string::npos) {
        *line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return true;
      }
      if (ended_) {
        if (buffer_.empty()) return false;
        *line = std::move(buffer_);  // a last line without its newline
        buffer_.clear();
        return true;
      }
      Fill();
    }
  }

 private:
  void Fill() {
    char chunk[4096];
    ssize_t got;
    do {
      got = kit::Sys().read(fd_, chunk, sizeof chunk);
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw HostError(kExitRefused, "shell: reading standard input", kit::ErrnoText(errno));
    if (got == 0) ended_ = true;
    buffer_.append(chunk, static_cast<size_t>(got));
  }

  int fd_;
  std::string buffer_;
  bool ended_ = false;
};

void RunAtTerminal(ShellSession& session) {
  LineEditor editor(ShellHistoryFile(), [&session](const std::string& before, const std::string& word) {
    return session.Completions(before, word);
  });
  std::cout << "visasys shell: 'help' lists the commands; 'exit' or Ctrl-D ends it." << std::endl;
  std::string line;
  while (editor.ReadLine(session.Prompt(), &line) && session.Execute(line)) {
  }
}

void RunOnInput(ShellSession& session) {
  DescriptorLines input(STDIN_FILENO);
  std::string line;
  // Until the end of the input, or until standard output has failed (its reader left).
  while (std::cout && input.Next(&line) && session.Execute(line)) {
    std::cout.flush();  // a script reads each answer before it sends the next line
  }
}

}  // namespace

CLI::App* AddShellCommand(CLI::App& app, TalkOptions& o) {
  CLI::App* shell = app.add_subcommand("shell", "talk to instruments interactively: open, query, write, read, attr");
  shell->add_option("NAME", o.name, "resource name or alias to open first");
  shell->add_option("--termination", o.termination, "appended to what is sent and ending an answer: lf, cr, crlf, none")
      ->check(CLI::IsMember({"lf", "cr", "crlf", "none"}))
      ->capture_default_str();
  shell->add_option("--timeout", o.timeoutMs, "milliseconds allowed for the open and for each write and read")
      ->check(CLI::Range(0u, 3600000u))
      ->capture_default_str();
  return shell;
}

void RunShell(const kit::VisaLibrary& visa, const TalkOptions& o) {
  ShellSession session(visa, o.timeoutMs, TerminationText(o.termination), std::cout, std::cerr);
  if (!o.name.empty()) session.OpenReporting(o.name);
  if (isatty(STDIN_FILENO) == 1) {
    RunAtTerminal(session);
  } else {
    RunOnInput(session);
  }
}

}  // namespace visasys
