// A page of a program's manual in the man(7) macros, rendered from the CLI11 app that --help
// prints, so the page and --help cannot say different things.
//
// Page names: the program's name for the program itself, PROGRAM-COMMAND for each of its
// subcommands (visasys-alias); a subcommand's own subcommands are part of its page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/ProgramConventions.h"

namespace zu::cli {

// The names of every page the program has.
std::vector<std::string> ManPageNames(const CLI::App& app, const Program& program);

// The page named `page`, or no value when the program has none of that name.
std::optional<std::string> ManPage(const CLI::App& app, const Program& program, const std::string& page);

}  // namespace zu::cli
