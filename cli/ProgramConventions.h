// The conventions every program of the project keeps on its command line: --help, -V and
// --version ("PROGRAM VERSION", status 0), usage errors as "PROGRAM: error: ..." on standard
// error with status 2, and one table of exit statuses that both the --help footer and the man
// page print. A hidden first argument, --man-page PAGE, prints a page of the program's manual
// (built from the same CLI11 app as --help, ManPage.h) instead of running it.
//
// One thread at a time, like CLI11 itself.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace zu::cli {

constexpr int kExitUsage = 2;

// The project's version, which every program's --version prints.
extern const char kProjectVersion[];

struct ExitStatus {
  std::string codes;  // "0", or "6, 141"
  std::string meaning;
};

struct Example {
  const CLI::App* command;        // the app or one of its subcommands
  std::vector<std::string> lines;  // each a command line, with a remark after it if any
};

// A word that names no command of `command` but that a user may mean: `note` says what to do
// instead ("serial ports are not added, they are found").
struct WordNote {
  const CLI::App* command;
  std::string word;
  std::string note;
};

struct Program {
  std::string name;     // as it is invoked: visasys, zu-rsrcid
  std::string version;  // the project's version
  std::vector<ExitStatus> statuses;
  std::vector<Example> examples;
  std::string commandNote;  // printed in each command's --help between examples and statuses
  bool pagePerCommand = false;  // a man page for each subcommand (PROGRAM-COMMAND) besides the program's
  std::vector<WordNote> wordNotes = {};
};

// "Exit status:\n  0    success\n...": the --help footer's table.
std::string ExitStatusText(const std::vector<ExitStatus>& statuses);

// The examples of `command` (none: empty).
std::vector<std::string> ExamplesOf(const Program& program, const CLI::App* command);

// Whether the option takes a value on the command line (a flag does not; CLI11 names no
// type for it).
bool TakesValue(const CLI::Option& option);

// Adds -V,--version and gives the app and every subcommand (with its examples) the footer.
// REQUIRES: every subcommand is added; call once, before ParseCommandLine.
void AddConventions(CLI::App& app, const Program& program);

// Parses argv. Returns no value when the program goes on, or the status to exit with: 0 after
// --help, --version or a man page was printed to `out`, kExitUsage after a usage error was
// reported: `check`, when given, runs after a successful parse and may throw CLI::ParseError
// for rules CLI11 cannot state; `reportUsage`, when given, reports the message instead of the
// line "PROGRAM: error: MESSAGE; see PROGRAM --help" on `err`.
std::optional<int> ParseCommandLine(CLI::App& app, const Program& program, int argc, const char* const* argv,
                                    std::ostream& out, std::ostream& err, const std::function<void()>& check = {},
                                    const std::function<void(const std::string&)>& reportUsage = {});

// The usage error line without the program's prefix: CLI11's message, or for a word that
// names no command, which commands there are; for a misspelt command or option also the
// closest name ("did you mean 'list'?", Suggestion.h), or the program's note on the word.
std::string UsageMessage(const CLI::App& app, const CLI::ParseError& error, int argc, const char* const* argv,
                         const Program& program);

}  // namespace zu::cli
