#include "cli/ProgramConventions.h"

#include <algorithm>

#include "cli/ManPage.h"

namespace zu::cli {

const char kProjectVersion[] = ZUVISA_VERSION;

std::string ExitStatusText(const std::vector<ExitStatus>& statuses) {
  std::string text = "Exit status:\n";
  // The meanings in one column: two blanks after the longest code, at least five wide.
  std::size_t width = 5;
  for (const ExitStatus& status : statuses) width = std::max(width, status.codes.size() + 2);
  for (const ExitStatus& status : statuses) {
    std::string codes = status.codes;
    codes.resize(width, ' ');
    text += "  " + codes + status.meaning + "\n";
  }
  return text;
}

std::vector<std::string> ExamplesOf(const Program& program, const CLI::App* command) {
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

std::string UsageMessage(const CLI::App& app, const CLI::ParseError& error, int argc, const char* const* argv) {
  // Before a command: an unknown option, or a word that names no command, is said as such
  // rather than as CLI11's "A subcommand is required" or "description is required".
  if (!app.get_subcommands().empty()) return error.what();
  const auto commands = const_cast<CLI::App&>(app).get_subcommands([](CLI::App*) { return true; });
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word.size() > 1 && word[0] == '-') {
      const CLI::Option* option = app.get_option_no_throw(word.substr(0, word.find('=')));
      if (option == nullptr) return "unknown option '" + word + "'";
      // The value of an option of the program itself is no command.
      if (TakesValue(*option) && word.find('=') == std::string::npos) ++i;
      continue;
    }
    if (commands.empty()) break;
    std::string names;
    for (const CLI::App* command : commands) names += (names.empty() ? "" : ", ") + command->get_name();
    return "unknown command '" + word + "' (commands: " + names + ")";
  }
  return error.what();
}

std::optional<int> ParseCommandLine(CLI::App& app, const Program& program, int argc, const char* const* argv,
                                    std::ostream& out, std::ostream& err, const std::function<void()>& check,
                                    const std::function<void(const std::string&)>& reportUsage) {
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
    if (check) check();
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help, out, err);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help, out, err);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version, out, err);
  } catch (const CLI::ParseError& error) {
    const std::string message = UsageMessage(app, error, argc, argv);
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
