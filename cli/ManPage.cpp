/*
 * Renders a CLI11 app as man(7) source in one string. ManPage matches the page name against the
 * program and its commands and hands the chosen command to Page, which sets the order of the
 * sections and has a helper write most of them. The path passed along holds the commands from the
 * outermost inwards and is empty for the program's own page. Descriptions, option names and
 * examples go through Roff, while the macros and font changes are added outside it, where they
 * keep their effect.
 */
#include "cli/ManPage.h"

#include "rules/CaseRules.h"

namespace zu::cli {

namespace {

// Text as man(7) shows it literally: backslashes and hyphens escaped, no line that starts
// with a control character.
std::string Roff(const std::string& text) {
  std::string out;
  // Starts as true because callers put the result at the beginning of a line as well as inside
  // one; the extra mark does no harm there.
  bool lineStart = true;
  for (char c : text) {
    // The mark \& has no width: ".x" becomes "\&.x", which prints as .x but is no longer read as a
    // request.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      // A bare hyphen may be typeset as another character, and an option copied from the page
      // would then not work.
      out += "\\-";
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

std::vector<const CLI::App*> Commands(const CLI::App& app) {
  std::vector<const CLI::App*> commands;
  // Without a filter CLI11 returns the subcommands that were parsed, and none has been here; a
  // filter that accepts everything returns the declared ones. The cast picks the overload for that
  // and changes nothing in the app.
  for (const CLI::App* command : const_cast<CLI::App&>(app).get_subcommands([](CLI::App*) { return true; }))
    commands.push_back(command);
  return commands;
}

std::string FullName(const Program& program, const std::vector<const CLI::App*>& path) {
  std::string name = program.name;
  for (const CLI::App* command : path) name += " " + command->get_name();
  return name;
}

std::string Options(const CLI::App& command) {
  std::string text;
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_group().empty()) continue;  // hidden
    // CLI11 gives the names joined by commas; "-V,--version" is split so that each name is bold
    // and the comma between them is not.
    std::string names;
    for (const std::string& name : CLI::detail::split(option->get_name(true, true), ','))
      names += (names.empty() ? "" : ", ") + std::string("\\fB") + Roff(name) + "\\fR";
    // A positional's name already stands for its value, so no type follows it.
    const bool takesValue = option->nonpositional() && TakesValue(*option);
    text += ".TP\n" + names + (takesValue ? " \\fI" + Roff(option->get_type_name()) + "\\fR" : "") + "\n" +
            Roff(option->get_description()) + "\n";
  }
  return text;
}

std::string Synopsis(const Program& program, const std::vector<const CLI::App*>& path, const CLI::App& command) {
  // The macro .B makes its own line bold, so [OPTIONS] starts a new one to stay in the normal
  // font.
  std::string text = ".B " + Roff(FullName(program, path)) + "\n[OPTIONS]";
  for (const CLI::Option* option : command.get_options())
    if (option->get_positional()) text += option->get_required() ? " " + option->get_name() : " [" + option->get_name() + "]";
  if (!Commands(command).empty()) text += " COMMAND";
  return text + "\n";
}

// A command's options and subcommands, the latter as subsections with their own options.
std::string Body(const Program& program, std::vector<const CLI::App*> path, const CLI::App& command) {
  std::string text = ".SH OPTIONS\n" + Options(command);
  const std::vector<const CLI::App*> commands = Commands(command);
  if (commands.empty()) return text;
  text += ".SH COMMANDS\n";
  for (const CLI::App* sub : commands) {
    // The path must include sub while its heading and synopsis are written, and must lose it again
    // before the next sibling. Deeper commands show up here just as COMMAND in the synopsis.
    path.push_back(sub);
    text += ".SS \"" + Roff(FullName(program, path)) + "\"\n" + Roff(sub->get_description()) + "\n.PP\n" +
            Synopsis(program, path, *sub) + Options(*sub);
    path.pop_back();
  }
  return text;
}

std::string Examples(const Program& program, const CLI::App& command) {
  // The command's own examples come first; a line that a subcommand repeats word for word is left
  // out.
  std::vector<std::string> lines = ExamplesOf(program, &command);
  for (const CLI::App* sub : Commands(command)) {
    for (const std::string& line : ExamplesOf(program, sub))
      if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
  }
  if (lines.empty()) return "";
  // Between .nf and .fi the formatter keeps the line breaks, so each example stays on its own
  // line.
  std::string text = ".SH EXAMPLES\n.nf\n";
  for (const std::string& line : lines) text += Roff(line) + "\n";
  return text + ".fi\n";
}

std::string Statuses(const Program& program) {
  std::string text = ".SH EXIT STATUS\n";
  for (const ExitStatus& status : program.statuses) text += ".TP\n.B " + Roff(status.codes) + "\n" + Roff(status.meaning) + "\n";
  return text;
}

std::string Page(const Program& program, const std::string& pageName, const std::vector<const CLI::App*>& path,
                 const CLI::App& command, const std::vector<std::string>& seeAlso) {
  // ToUpperAscii gets the plain name, before Roff adds escapes whose letters must stay as they
  // are.
  std::string text = ".TH " + Roff(zu::rules::ToUpperAscii(pageName)) + " 1 \"\" \"zu\\-visa " + Roff(program.version) + "\" \"User Commands\"\n";
  // Options and names are words to type: a page breaks no word across lines.
  text += ".nh\n";
  text += ".SH NAME\n" + Roff(pageName) + " \\- " + Roff(command.get_description()) + "\n";
  text += ".SH SYNOPSIS\n" + Synopsis(program, path, command);
  text += Body(program, path, command);
  if (!path.empty() && !program.commandNote.empty()) text += ".SH NOTES\n" + Roff(program.commandNote) + "\n";
  text += Examples(program, command) + Statuses(program);
  if (!seeAlso.empty()) {
    text += ".SH SEE ALSO\n";
    for (std::size_t i = 0; i < seeAlso.size(); ++i)
      text += ".BR " + Roff(seeAlso[i]) + " (1)" + (i + 1 < seeAlso.size() ? "," : "") + "\n";
  }
  return text;
}

}  // namespace

std::vector<std::string> ManPageNames(const CLI::App& app, const Program& program) {
  // The program's name must stay first: ManPage skips it to get the list for SEE ALSO.
  std::vector<std::string> names{program.name};
  if (!program.pagePerCommand) return names;
  for (const CLI::App* command : Commands(app)) names.push_back(program.name + "-" + command->get_name());
  return names;
}

std::optional<std::string> ManPage(const CLI::App& app, const Program& program, const std::string& page) {
  const std::vector<std::string> names = ManPageNames(app, program);
  if (page == program.name) {
    if (names.size() == 1) return Page(program, page, {}, app, {});
    // The program's page lists its commands; each has a page of its own.
    std::string text = Page(program, page, {}, app, {names.begin() + 1, names.end()});
    return text;
  }
  for (const CLI::App* command : Commands(app)) {
    // The size test refuses command pages when pagePerCommand is off, as the list then holds the
    // program's name alone.
    if (page == program.name + "-" + command->get_name() && names.size() > 1)
      return Page(program, page, {command}, *command, {program.name});
  }
  return std::nullopt;
}

}  // namespace zu::cli
