// ShellSession: what `visasys shell` does with each line: its own commands (list, open,
// close, query, write, read, attr, timeout, termchar, help, exit), and with an instrument
// open any other line sent to it, its answer read when the first word ends in '?'.
//
// One thread. Answers go to `out`; a line that fails prints its message on `err` and the
// session goes on.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/client/InstrumentSession.h"
#include "kit/VisaLibrary.h"

namespace visasys {

class ShellSession {
 public:
  ShellSession(const kit::VisaLibrary& visa, uint32_t timeoutMs, std::string termination,
               std::ostream& out, std::ostream& err);

  // Runs one line; false once it was `exit` (or `quit`).
  bool Execute(const std::string& line);
  // Opens `name` in place of the instrument open so far; failures are reported like a line's.
  void OpenReporting(const std::string& name);
  // "visasys> ", or with an instrument open "visasys dmm> ".
  std::string Prompt() const;
  // The words that complete `word` after `before` (the line before it): commands first,
  // instrument names and aliases after open, attribute names after attr, the terminations
  // after termchar.
  std::vector<std::string> Completions(const std::string& before, const std::string& word) const;

 private:
  bool Run(const std::string& command, const std::string& rest);
  void List();
  void Open(const std::string& name);
  void Attr(const std::string& rest);
  void ListAttributes();
  void Timeout(const std::string& rest);
  void TermChar(const std::string& rest);
  void Send(const std::string& text, bool answer);
  void ReadAnswer();
  InstrumentSession& Instrument();

  const kit::VisaLibrary& visa_;
  uint32_t timeoutMs_;
  std::string termination_;
  std::ostream& out_;
  std::ostream& err_;
  std::unique_ptr<InstrumentSession> instrument_;  // null while none is open
};

}  // namespace visasys
