// `visasys shell [NAME]`: an interactive session with instruments (ShellSession.h). At a
// terminal: a prompt, line editing, history and completion (LineEditor.h). Otherwise the
// lines of standard input, answers on standard output, no prompt, so scripts can drive it.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "host/commandline/InstrumentCommands.h"
#include "kit/VisaLibrary.h"

namespace visasys {

CLI::App* AddShellCommand(CLI::App& app, TalkOptions& options);

// Runs the session to `exit` or the end of input. Throws HostError (kExitRefused) only when
// the input cannot be read; a failed line is reported and the session goes on.
void RunShell(const kit::VisaLibrary& visa, const TalkOptions& options);

}  // namespace visasys
