// The conventions' formatter and parser on apps made for the test: what a page holds when a
// text could be taken for a request to the formatter, and which usage error is named.
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/ManPage.h"
#include "cli/ProgramConventions.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// What one parse returned and printed, with the two streams kept apart so that a test can demand
// that one of them stayed empty.
struct Outcome {
  std::optional<int> status;
  std::string out;
  std::string err;
};

Outcome Parse(CLI::App& app, const zu::cli::Program& program, std::vector<const char*> args) {
  // The parser skips argv[0], so the program's name goes in front; an empty list thus gives an
  // argc of 1. The pointer stays valid because program outlives the call.
  args.insert(args.begin(), program.name.c_str());
  std::ostringstream out, err;
  const std::optional<int> status = zu::cli::ParseCommandLine(app, program, static_cast<int>(args.size()),
                                                              args.data(), out, err);
  return {status, out.str(), err.str()};
}

TEST(ManPageTest, TextThatLooksLikeARequestToTheFormatterIsPrintedAsItIs) {
  // The description holds a backslash and an n as two characters, not a line break, and the page
  // must show both.
  CLI::App app{"reads \\n and ends"};
  std::string value;
  // Puts a dot at the start of the text and a quote after a line break, the two places where Roff
  // has to see the start of a line.
  app.add_option("--path", value, ".starts with a dot\n'and a quote");
  const zu::cli::Program program{"tool", "1.0", {{"0", "a back\\slash"}}, {{&app, {".tool --path x"}}}, {}};
  const std::string page = *zu::cli::ManPage(app, program, "tool");
  EXPECT_THAT(page, HasSubstr("reads \\en and ends"));
  EXPECT_THAT(page, HasSubstr("\\&.starts with a dot\n\\&'and a quote"));
  EXPECT_THAT(page, HasSubstr("a back\\eslash"));
  EXPECT_THAT(page, HasSubstr("\\&.tool \\-\\-path x"));
  // The value is a std::string, for which CLI11 gives the type name TEXT.
  EXPECT_THAT(page, HasSubstr("\\fB\\-\\-path\\fR \\fITEXT\\fR"));
  // The app has no commands and pagePerCommand keeps its default of false, so a name with a suffix
  // finds no page.
  EXPECT_FALSE(zu::cli::ManPage(app, program, "tool-path").has_value());
}

TEST(ManPageTest, APageForEachCommandOnlyWhenAskedFor) {
  CLI::App app{"a tool"};
  app.add_subcommand("one", "the first");
  zu::cli::Program program{"tool", "1.0", {{"0", "done"}}, {}, {}};
  EXPECT_EQ(zu::cli::ManPageNames(app, program), std::vector<std::string>{"tool"});
  // The names are worked out on every call, so switching the field on the same program is enough.
  program.pagePerCommand = true;
  EXPECT_EQ(zu::cli::ManPageNames(app, program), (std::vector<std::string>{"tool", "tool-one"}));
  EXPECT_THAT(*zu::cli::ManPage(app, program, "tool-one"), HasSubstr(".SH NAME\ntool\\-one \\- the first\n"));
}

TEST(ProgramConventionsTest, TheUsageErrorNamesWhatIsWrong) {
  struct Case {
    std::vector<const char*> args;
    std::string err;
  };
  // The errors are compared whole. "--name word nope" shows that a separate value is stepped over,
  // "--name=word" that an attached one skips nothing, and "--quiet nope" that a flag does not
  // swallow the word after it. The cases with "run" first show that CLI11's own message is kept
  // once a command was given.
  const Case cases[] = {
      {{"--nope"}, "tool: error: unknown option '--nope'; see tool --help\n"},
      {{"--name", "word", "nope"}, "tool: error: unknown command 'nope' (commands: run, stop); see tool --help\n"},
      {{"--name=word", "nope"}, "tool: error: unknown command 'nope' (commands: run, stop); see tool --help\n"},
      {{"--quiet", "nope"}, "tool: error: unknown command 'nope' (commands: run, stop); see tool --help\n"},
      {{}, "tool: error: A subcommand is required; see tool --help\n"},
      {{"run", "--fast"}, "tool: error: The following argument was not expected: --fast; see tool --help\n"},
      {{"rnu"}, "tool: error: unknown command 'rnu' (did you mean 'run'? commands: run, stop); see tool --help\n"},
      {{"--nmae", "x", "run"}, "tool: error: unknown option '--nmae' (did you mean '--name'?); see tool --help\n"},
      {{"run", "--name-of", "x"},
       "tool: error: The following arguments were not expected: x --name-of (did you mean '--name'?); see tool --help\n"},
      {{"sotp", "--quiet"}, "tool: error: unknown command 'sotp' (did you mean 'stop'? commands: run, stop); see tool --help\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Each case gets an app of its own, so no parse can affect the next.
    CLI::App app{"a tool"};
    std::string name;
    app.add_option("--name", name, "a name");
    app.add_flag("--quiet", "no output");
    app.add_subcommand("run", "run");
    app.add_subcommand("stop", "stop");
    // Makes the empty command line an error too, so that every case can expect the same status.
    app.require_subcommand(1);
    const zu::cli::Program program{"tool", "1.0", {{"0", "done"}}, {}, {}};
    zu::cli::AddConventions(app, program);
    const Outcome outcome = Parse(app, program, c.args);
    // An optional without a value is unequal to any number, so this also fails if the parse let
    // the program go on.
    EXPECT_EQ(outcome.status, zu::cli::kExitUsage);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.out, "");
  }
}

TEST(ProgramConventionsTest, HelpAndVersionEndWithStatusZeroAndARunGoesOn) {
  CLI::App app{"a tool"};
  // Without examples or word notes the program points at no app, so it can serve all three below.
  const zu::cli::Program program{"tool", "1.0", {{"0", "done"}, {"2", "a usage error"}}, {}, {}};
  zu::cli::AddConventions(app, program);
  const Outcome version = Parse(app, program, {"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tool 1.0\n");
  CLI::App again{"a tool"};
  zu::cli::AddConventions(again, program);
  const Outcome help = Parse(again, program, {"--help"});
  EXPECT_EQ(help.status, 0);
  // The code column is five wide here: "0" and four blanks, after the indent of two.
  EXPECT_THAT(help.out, HasSubstr("Exit status:\n  0    done\n  2    a usage error\n"));
  CLI::App run{"a tool"};
  zu::cli::AddConventions(run, program);
  // No subcommand is required in this app, so an empty command line parses and yields no status.
  const Outcome goesOn = Parse(run, program, {});
  EXPECT_FALSE(goesOn.status.has_value());
  EXPECT_THAT(goesOn.err, Not(HasSubstr("error")));
}

}  // namespace
