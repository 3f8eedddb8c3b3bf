// query, write, read: the commands that talk to one instrument through the VISA library the
// plug-in uses (host/client/InstrumentSession.h); no expert is started. And `shell`, the
// interactive session (ShellCommand.h). Registered in main.cpp's table with AddTalkCommands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace visasys {

struct TalkOptions {
  std::string name;                 // resource name or alias (for `shell`, optional)
  std::string text;                 // the message of `query` and `write`
  std::string termination = "lf";   // lf, cr, crlf, none
  uint32_t timeoutMs = 2000;
  std::optional<uint64_t> count;    // `read --count`
  std::string binaryFile;           // --binary FILE ("-": standard output)
  bool hex = false, raw = false;
};

struct TalkCommands {
  CLI::App *query = nullptr, *write = nullptr, *read = nullptr, *shell = nullptr;
};

TalkCommands AddTalkCommands(CLI::App& app, TalkOptions& options);

// Runs whichever of them was given; false when none was. Throws HostError.
bool RunTalkCommand(const TalkCommands& commands, const TalkOptions& options, const std::string& pluginPath,
                    bool json);

// "\n", "\r", "\r\n" or "" for lf, cr, crlf, none.
std::string TerminationText(const std::string& word);

}  // namespace visasys
