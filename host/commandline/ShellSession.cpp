#include "host/commandline/ShellSession.h"

#include <strings.h>

#include <cstdlib>
#include <iomanip>

#include "host/client/Errors.h"
#include "host/client/InstrumentNames.h"
#include "host/client/Query.h"
#include "host/client/Text.h"
#include "host/client/VisaAttributes.h"

namespace visasys {

namespace {

const char* const kHelp =
    "list                 the instruments the VISA library finds, with their aliases\n"
    "open NAME            open an instrument by resource name or alias (closes the one open)\n"
    "close                close it\n"
    "query TEXT           send TEXT and print the answer\n"
    "write TEXT           send TEXT, read nothing\n"
    "read                 print the next answer\n"
    "attr [NAME [VALUE]]  list the attributes, show one, or set it (VI_ATTR_TMO_VALUE, TERMCHAR_EN, ...)\n"
    "timeout MS           the time-out of each transfer\n"
    "termchar lf|cr|crlf|none  appended to what is sent and ending an answer (none: END alone)\n"
    "help                 this list\n"
    "exit                 end the session (also quit, or end of input)\n"
    "Any other line goes to the open instrument; its answer is read when the first word ends in '?'.\n";

const std::vector<std::string> kCommands = {"attr", "close", "exit", "help", "list", "open",
                                            "query", "quit", "read", "termchar", "timeout", "write"};
const std::vector<std::pair<std::string, std::string>> kTerminations = {
    {"lf", "\n"}, {"cr", "\r"}, {"crlf", "\r\n"}, {"none", ""}};

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool StartsWithNoCase(const std::string& text, const std::string& start) {
  return text.size() >= start.size() && strncasecmp(text.c_str(), start.c_str(), start.size()) == 0;
}

void AddMatches(const std::vector<std::string>& words, const std::string& word, std::vector<std::string>& into) {
  for (const std::string& candidate : words) {
    if (StartsWithNoCase(candidate, word)) into.push_back(candidate);
  }
}

}  // namespace

ShellSession::ShellSession(const kit::VisaLibrary& visa, uint32_t timeoutMs,
                           std::string termination, std::ostream& out, std::ostream& err)
    : visa_(visa), timeoutMs_(timeoutMs), termination_(std::move(termination)),
      out_(out), err_(err) {}

std::string ShellSession::Prompt() const {
  return instrument_ ? "visasys " + Visible(instrument_->name()) + "> " : "visasys> ";
}

bool ShellSession::Execute(const std::string& line) {
  const std::string text = Trimmed(line);
  if (text.empty()) return true;
  const size_t blank = text.find(' ');
  const std::string command = text.substr(0, blank);
  const std::string rest = blank == std::string::npos ? std::string() : Trimmed(text.substr(blank));
  try {
    return Run(command, rest);
  } catch (const HostError& error) {
    out_.flush();
    err_ << "visasys: " << Visible(error.Line()) << std::endl;
  } catch (const std::exception& error) {
    out_.flush();
    err_ << "visasys: shell: " << Visible(error.what()) << std::endl;
  }
  return true;
}

void ShellSession::OpenReporting(const std::string& name) {
  try {
    Open(name);
  } catch (const HostError& error) {
    err_ << "visasys: " << Visible(error.Line()) << std::endl;
  }
}

bool ShellSession::Run(const std::string& command, const std::string& rest) {
  if (command == "exit" || command == "quit") return false;
  if (command == "help") {
    out_ << kHelp;
  } else if (command == "list") {
    List();
  } else if (command == "open") {
    if (rest.empty()) throw HostError(kExitUsage, "shell: open", "give a resource name or alias");
    Open(rest);
  } else if (command == "close") {
    instrument_.reset();
  } else if (command == "query" || command == "write") {
    Send(rest, command == "query");
  } else if (command == "read") {
    ReadAnswer();
  } else if (command == "attr") {
    Attr(rest);
  } else if (command == "timeout") {
    Timeout(rest);
  } else if (command == "termchar") {
    TermChar(rest);
  } else if (instrument_) {
    Send(command + (rest.empty() ? "" : " " + rest), command.back() == '?');
  } else {
    throw HostError(kExitUsage, "shell: unknown command '" + command + "'",
                    "open an instrument first to send it messages; help lists the commands");
  }
  return true;
}

void ShellSession::List() {
  for (const InstrumentName& name : ListInstrumentNames(visa_)) {
    std::string row = Visible(name.resource);
    for (size_t i = 0; i < name.aliases.size(); ++i) row += (i == 0 ? "  " : ", ") + Visible(name.aliases[i]);
    out_ << row << '\n';
  }
}

void ShellSession::Open(const std::string& name) {
  instrument_.reset();
  auto instrument = std::make_unique<InstrumentSession>(visa_, name, "shell", timeoutMs_);
  instrument->SetTermination(termination_);
  instrument_ = std::move(instrument);
}

InstrumentSession& ShellSession::Instrument() {
  if (!instrument_) throw HostError(kExitUsage, "shell: no instrument is open", "open NAME first");
  return *instrument_;
}

void ShellSession::Send(const std::string& text, bool answer) {
  InstrumentSession& instrument = Instrument();
  instrument.Write(text + termination_);
  if (answer) ReadAnswer();
}

void ShellSession::ReadAnswer() {
  InstrumentSession& instrument = Instrument();
  out_ << Visible(StripTermination(instrument.ReadText(kMaxAnswerBytes), termination_)) << std::endl;
}

void ShellSession::Attr(const std::string& rest) {
  if (rest.empty()) return ListAttributes();
  const size_t blank = rest.find(' ');
  const std::string name = rest.substr(0, blank);
  const VisaAttribute* attribute = FindVisaAttribute(name);
  if (attribute == nullptr) throw HostError(kExitUsage, "shell: attr: no attribute " + name, "attr lists them");
  InstrumentSession& instrument = Instrument();
  if (blank == std::string::npos) {
    unsigned char raw[kit::visa::kBufferLength] = {};
    instrument.Check("viGetAttribute", instrument.GetAttribute(attribute->code, raw), attribute->name);
    out_ << Visible(AttributeValueText(*attribute, raw)) << std::endl;
    return;
  }
  const std::string text = Trimmed(rest.substr(blank));
  const std::optional<kit::ViAttrState> value = ParseAttributeValue(*attribute, text);
  if (!attribute->settable || !value) {
    throw HostError(kExitUsage, std::string("shell: attr ") + attribute->name,
                    attribute->settable ? "'" + text + "' is no value of it" : "it cannot be set");
  }
  instrument.Check("viSetAttribute", instrument.SetAttribute(attribute->code, *value), attribute->name);
  if (attribute->code == kit::visa::kAttrTmoValue) timeoutMs_ = static_cast<uint32_t>(*value);
}

// Every attribute the instrument has, with its value; those it lacks are left out.
void ShellSession::ListAttributes() {
  InstrumentSession& instrument = Instrument();
  for (const VisaAttribute& attribute : VisaAttributes()) {
    unsigned char raw[kit::visa::kBufferLength] = {};
    if (instrument.GetAttribute(attribute.code, raw) < 0) continue;
    out_ << std::left << std::setw(25) << attribute.name << Visible(AttributeValueText(attribute, raw)) << '\n';
  }
  out_.flush();
}

void ShellSession::Timeout(const std::string& rest) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(rest.c_str(), &end, 10);
  if (rest.empty() || *end != '\0' || rest[0] == '-' || value > 3600000) {
    throw HostError(kExitUsage, "shell: timeout", "give milliseconds, 0 to 3600000");
  }
  timeoutMs_ = static_cast<uint32_t>(value);
  if (instrument_) instrument_->SetTimeout(timeoutMs_);
}

void ShellSession::TermChar(const std::string& rest) {
  for (const auto& [word, text] : kTerminations) {
    if (rest != word) continue;
    termination_ = text;
    if (instrument_) instrument_->SetTermination(termination_);
    return;
  }
  throw HostError(kExitUsage, "shell: termchar", "give lf, cr, crlf or none");
}

std::vector<std::string> ShellSession::Completions(const std::string& before, const std::string& word) const {
  std::vector<std::string> words;
  const std::string command = Trimmed(before);
  if (command.empty()) {
    AddMatches(kCommands, word, words);
  } else if (command == "open") {
    std::vector<std::string> names;
    for (const InstrumentName& name : ListInstrumentNames(visa_)) {
      names.push_back(name.resource);
      names.insert(names.end(), name.aliases.begin(), name.aliases.end());
    }
    AddMatches(names, word, words);
  } else if (command == "attr") {
    for (const VisaAttribute& attribute : VisaAttributes()) {
      if (StartsWithNoCase(attribute.name, word)) words.push_back(attribute.name);
    }
  } else if (command == "termchar") {
    for (const auto& termination : kTerminations) AddMatches({termination.first}, word, words);
  }
  return words;
}

}  // namespace visasys
