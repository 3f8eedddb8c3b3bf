/*
 * Gives a CLI11 app its version flag and footers, runs the parse and turns the result into an exit
 * status, or into no value when the program should go on. When CLI11 rejects the command line,
 * UsageMessage walks argv a second time to find the first word that is unknown where it stands,
 * and builds the message around it. Examples and word notes are matched by the address of their
 * command, so the Program must point into the very app that is parsed. AddConventions comes after
 * the last subcommand is added and before ParseCommandLine.
 */
#include "cli/ProgramConventions.h"

#include <algorithm>

#include "cli/ManPage.h"
#include "cli/Suggestion.h"

namespace zu::cli {

// The macro must be a string literal, since it initialises an array. The extern declaration in the
// header is what makes this constant visible to other files.
const char kProjectVersion[] = ZUVISA_VERSION;

std::string ExitStatusText(const std::vector<ExitStatus>& statuses) {
  std::string text = "Exit status:\n";
  // The meanings in one column: two blanks after the longest code, at least five wide.
  std::size_t width = 5;
  // The code "6, 141" has six characters and makes the column eight wide; "0" alone leaves it at
  // five.
  for (const ExitStatus& status : statuses) width = std::max(width, status.codes.size() + 2);
  for (const ExitStatus& status : statuses) {
    std::string codes = status.codes;
    // The width is at least two more than the longest code, so this pads and never cuts.
    codes.resize(width, ' ');
    text += "  " + codes + status.meaning + "\n";
  }
  return text;
}

std::vector<std::string> ExamplesOf(const Program& program, const CLI::App* command) {
  // The first entry for a command wins, so its lines belong in a single Example.
  for (const Example& example : program.examples)
    if (example.command == command) return example.lines;
  return {};
}

namespace {

std::string Footer(const Program& program, const CLI::App* command, bool isTop) {
  std::string footer;
  const std::vector<std::string> examples = ExamplesOf(program, command);
  if (!examples.empty()) {
    footer += "Examples:\n";
    for (const std::string& line : examples) footer += "  " + line + "\n";
    footer += "\n";
  }
  if (!isTop && !program.commandNote.empty()) footer += program.commandNote + "\n\n";
  return footer + ExitStatusText(program.statuses);
}

void AddFooters(CLI::App& command, const Program& program, bool isTop) {
  // The footer is text fixed at this moment: later changes to the program's examples or statuses
  // do not reach --help.
  command.footer(Footer(program, &command, isTop));
  for (CLI::App* sub : command.get_subcommands([](CLI::App*) { return true; })) AddFooters(*sub, program, false);
}

}  // namespace

bool TakesValue(const CLI::Option& option) { return !option.get_type_name().empty(); }

void AddConventions(CLI::App& app, const Program& program) {
  app.set_version_flag("-V,--version", program.name + " " + program.version,
                       "print the version of " + program.name + " and exit");
  AddFooters(app, program, true);
}

namespace {

std::vector<CLI::App*> CommandsOf(const CLI::App& command) {
  return const_cast<CLI::App&>(command).get_subcommands([](CLI::App*) { return true; });
}

// The option `name` names on `command` or, since options may follow a command, on a command
// above it; nullptr for none.
const CLI::Option* FindOption(const CLI::App* command, const std::string& name) {
  // Goes from the command up to the app, whose parent is null. When two levels have the same
  // option, the nearer one is found.
  for (; command != nullptr; command = command->get_parent()) {
    if (const CLI::Option* option = command->get_option_no_throw(name)) return option;
  }
  return nullptr;
}

// Every option name that could stand where `name` stands, for "did you mean".
std::vector<std::string> OptionNames(const CLI::App* command, bool longNames) {
  std::vector<std::string> names;
  for (; command != nullptr; command = command->get_parent()) {
    for (const CLI::Option* option : command->get_options()) {
      for (const std::string& name : longNames ? option->get_lnames() : option->get_snames()) {
        // CLI11 stores the names without hyphens; they are put back so that the candidates compare
        // with the word as typed.
        names.push_back((longNames ? "--" : "-") + name);
      }
    }
  }
  return names;
}

std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates) {
  const std::string closest = ClosestWord(word, candidates);
  return closest.empty() ? std::string() : "did you mean '" + closest + "'?";
}

// An unknown word said as such, and where it stands.
struct UnknownWord {
  // Empty when every word was recognised, which is how UsageMessage tells.
  std::string message;
  bool optionAfterCommand = false;  // CLI11's own words say this one, with the suggestion
  std::string suggestion;
};

std::string UnknownCommand(const Program& program, const CLI::App& command, const std::string& word) {
  std::vector<std::string> names;
  std::string list;
  for (const CLI::App* sub : CommandsOf(command)) {
    names.push_back(sub->get_name());
    list += (list.empty() ? "" : ", ") + sub->get_name();
  }
  const bool top = command.get_parent() == nullptr;
  const std::string message = "unknown command '" + word + "'" + (top ? "" : " for " + command.get_name());
  // A note written for this word goes before any guess at its spelling.
  for (const WordNote& note : program.wordNotes) {
    if (note.command == &command && note.word == word) return message + " (commands: " + list + "): " + note.note;
  }
  const std::string suggestion = DidYouMean(word, names);
  return message + " (" + (suggestion.empty() ? "" : suggestion + " ") + "commands: " + list + ")";
}

// The first word of argv that names no option or command where it stands, said as such
// (with the closest name when one is close); no message when every word is known.
UnknownWord FirstUnknownWord(const Program& program, const CLI::App& app, int argc, const char* const* argv) {
  const CLI::App* command = &app;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // What follows a bare "--" is an argument, whatever it looks like.
    if (word == "--") break;
    // A single "-" is treated as an ordinary word, not as an option.
    if (word.size() > 1 && word[0] == '-') {
      // For "--name=word" the lookup is for "--name".
      const std::string name = word.substr(0, word.find('='));
      const CLI::Option* option = FindOption(command, name);
      if (option == nullptr) {
        const std::string suggestion = DidYouMean(name, OptionNames(command, name.rfind("--", 0) == 0));
        return {"unknown option '" + word + "'" + (suggestion.empty() ? "" : " (" + suggestion + ")"),
                command != &app, suggestion};
      }
      // The value of an option is no command.
      if (TakesValue(*option) && word.find('=') == std::string::npos) ++i;
      continue;
    }
    const std::vector<CLI::App*> commands = CommandsOf(*command);
    if (commands.empty()) continue;  // an argument of the command
    const auto named = std::find_if(commands.begin(), commands.end(),
                                    [&](const CLI::App* sub) { return sub->check_name(word); });
    if (named != commands.end()) {
      // From here on, words are judged by the options and commands of this command.
      command = *named;
    } else if (command->get_options([](const CLI::Option* option) { return option->get_positional(); })
                   .empty()) {
      // Reached only if the command has subcommands but no positionals; with a positional the word
      // could be its value and is passed over.
      return {UnknownCommand(program, *command, word), false, {}};
    }
  }
  return {};
}

}  // namespace

std::string UsageMessage(const CLI::App& app, const CLI::ParseError& error, int argc, const char* const* argv,
                         const Program& program) {
  const UnknownWord unknown = FirstUnknownWord(program, app, argc, argv);
  // The words are all known but the parse failed for another reason, such as a required subcommand
  // that was not given, so CLI11's message stands.
  if (unknown.message.empty()) return error.what();
  if (unknown.optionAfterCommand) {
    return error.what() + (unknown.suggestion.empty() ? std::string() : " (" + unknown.suggestion + ")");
  }
  return unknown.message;
}

std::optional<int> ParseCommandLine(CLI::App& app, const Program& program, int argc, const char* const* argv,
                                    std::ostream& out, std::ostream& err, const std::function<void()>& check,
                                    const std::function<void(const std::string&)>& reportUsage) {
  // Looked at before CLI11 parses, which does not know this argument and would also insist on
  // required subcommands. It counts in first place alone.
  if (argc >= 2 && std::string(argv[1]) == "--man-page") {
    if (argc == 2) {
      for (const std::string& name : ManPageNames(app, program)) out << name << "\n";
      return 0;
    }
    const std::optional<std::string> page = argc == 3 ? ManPage(app, program, argv[2]) : std::nullopt;
    if (page) {
      out << *page;
      return 0;
    }
    err << program.name << ": error: no manual page " << (argc == 3 ? argv[2] : "of that name") << "\n";
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
    // Runs inside the try block, so a ParseError from the check is reported like one from CLI11;
    // other exceptions go on to the caller.
    if (check) check();
  } catch (const CLI::CallForHelp& help) {
    // The help and version requests are themselves kinds of ParseError, so their handlers must
    // stand before the general one or they would end as usage errors.
    return app.exit(help, out, err);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help, out, err);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version, out, err);
  } catch (const CLI::ParseError& error) {
    const std::string message = UsageMessage(app, error, argc, argv, program);
    if (reportUsage) {
      reportUsage(message);
    } else {
      err << program.name << ": error: " << message << "; see " << program.name << " --help" << std::endl;
    }
    return kExitUsage;
  }
  return std::nullopt;
}

}  // namespace zu::cli
