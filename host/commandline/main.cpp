// visasys: a command-line host for the VISA system-configuration plug-in.
//
// Loads the plug-in like the host framework does and drives it only through the host
// interfaces: lists and shows items, edits aliases, serial settings and network resources,
// watches change notices, and exports and imports settings.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "host/commandline/Commands.h"
#include "host/commandline/Discover.h"
#include "host/commandline/InstrumentCommands.h"
#include "host/commandline/FleetCommands.h"
#include "host/client/Errors.h"
#include "host/client/Plugin.h"
#include "host/commandline/StandardOutput.h"
#include "host/client/Text.h"
#include "host/console/Serve.h"
#include "cli/ProgramConventions.h"
#include "kit/DefaultPluginPath.h"
#include "kit/ErrnoText.h"
#include "kit/ProgramSystemCalls.h"
#include "kit/UniqueFd.h"
#include "rules/SerialWords.h"

namespace {

using namespace visasys;

// The exit statuses (Errors.h), as --help and the man pages print them.
const std::vector<zu::cli::ExitStatus> kExitStatuses = {
    {"0", "success"},
    {"1", "the expert refused or failed the operation (or the instrument of a query did not answer)"},
    {"2", "bad command line or option value"},
    {"3", "the plug-in cannot be loaded or initialised"},
    {"4", "no item (or resource) of that name"},
    {"7", "the item is configured but not present (an instrument switched off or unreachable)"},
    {"5", "an export/import file cannot be read, written or parsed"},
    {"6", "standard output cannot be written"},
    {"141", "standard output was closed by its reader"},
};

void ReportError(const HostError& error, bool json) {
  if (error.quiet()) return;
  // Names and messages may come from files: nothing in them may drive the terminal.
  std::cerr << "visasys: " << Visible(error.Line()) << std::endl;
  if (!json || error.alreadyInOutput()) return;
  nlohmann::ordered_json report{{"what", error.operation()}, {"status", error.status()}, {"message", error.Line()}};
  // Without a code from the plug-in, the host's own for the status (Errors.h).
  report["code"] = HexCode(error.code());
  report["codeName"] = error.codeName();
  if (!error.detail().empty()) report["detail"] = error.detail();
  std::cout << nlohmann::ordered_json{{"error", report}}.dump(2) << std::endl;
}

// Blocks the signals that end `watch` and returns a signalfd for them. Done before the plug-in
// starts its threads, so they inherit the mask and the signals reach only the descriptor.
kit::UniqueFd BlockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  if (const int failed = pthread_sigmask(SIG_BLOCK, &set, nullptr); failed != 0) {
    throw HostError(kExitRefused, "blocking the stop signals", kit::ErrnoText(failed));
  }
  kit::UniqueFd fd(kit::Sys().signalfd(-1, &set, SFD_CLOEXEC));
  if (!fd) throw HostError(kExitRefused, "creating a signalfd", kit::ErrnoText(errno));
  return fd;
}

// Runs the command line; standard output is std::cout, whose failures the caller reports.
int RunCommand(int argc, char** argv, const DescriptorBuffer& output);

// Every write to standard output is checked, and a write error is the command's failure.
// SIGPIPE is ignored (before the plug-in starts threads, which would otherwise hold it
// pending while they block signals): a reader that left is an EPIPE like any other error.
int Main(int argc, char** argv) {
  if (signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
    std::cerr << "visasys: ignoring SIGPIPE: " << kit::ErrnoText(errno) << std::endl;
    return kExitRefused;
  }
  DescriptorBuffer output(STDOUT_FILENO);
  std::streambuf* previous = std::cout.rdbuf(&output);
  int status = RunCommand(argc, argv, output);
  std::cout.flush();
  const int error = output.Close();
  std::cout.rdbuf(previous);
  // `watch` reports a failed output itself. Any other failed command keeps its own status.
  if (error != 0 && status != kExitOutput && status != kExitBrokenPipe) {
    const HostError failure = OutputFailure(error);
    ReportError(failure, false);
    if (status == kExitOk) status = failure.status();
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }

namespace {

// What the command line gives, filled in by CLI11.
struct Options {
  std::string plugin;
  bool json = false;
  std::string name, alias, host, resource, server, file;
  bool takeOver = false, removeAlias = false, checkOnly = false, noCheck = false;
  bool wholeRack = false, dryRun = false;
  std::optional<uint32_t> port, renamePort;
  std::optional<std::string> device, renameDevice;
  SerialRequest serial;
  TalkOptions talk;  // query, write, read, shell
  DiscoverRequest discover;
  serve::ServeOptions serve;
  PublishRequest publish;
  FleetRequest fleet;
};

// The subcommands, to learn which one was given.
struct Subcommands {
  CLI::App *list, *show, *alias, *add, *addTcpip, *addSerial, *remove, *serial, *rename, *watch;
  CLI::App *exportCommand, *importCommand, *discover, *serve;
  TalkCommands talk;
  FleetSubcommands fleet;  // publish, fleet (host/commandline/FleetCommands.h)
};

// list, show, alias: reading items and naming them.
void AddItemCommands(CLI::App& app, Options& o, Subcommands& c) {
  c.list = app.add_subcommand("list", "list all items: name, alias, kind, presence, identification");
  c.show = app.add_subcommand("show", "show every property of one item");
  c.show->add_option("NAME", o.name, "resource name or alias")->required();
  c.alias = app.add_subcommand("alias", "set or remove the alias of an item");
  c.alias->add_option("NAME", o.name, "resource name or alias")->required();
  CLI::Option* aliasOption = c.alias->add_option("ALIAS", o.alias, "the new alias");
  CLI::Option* takeOverOption =
      c.alias->add_flag("--take-over", o.takeOver, "take the alias away from the resource that has it");
  CLI::Option* removeOption = c.alias->add_flag("--remove", o.removeAlias, "remove the item's alias");
  removeOption->excludes(aliasOption)->excludes(takeOverOption);
}

// add, remove, serial, rename: the edits of the configuration.
void AddEditCommands(CLI::App& app, Options& o, Subcommands& c) {
  c.add = app.add_subcommand("add", "configure a new network resource");
  c.add->require_subcommand(1);
  c.addTcpip = c.add->add_subcommand("tcpip", "add a TCP/IP instrument or socket");
  c.addTcpip->add_option("HOST", o.host, "host name or address")->required();
  CLI::Option* portOption = c.addTcpip->add_option("--port", o.port, "socket port (makes a ::SOCKET resource)");
  c.addTcpip->add_option("--device", o.device, "device name of the instrument (e.g. inst0)")->excludes(portOption);
  c.addTcpip->add_option("--alias", o.alias, "alias of the new resource");
  c.addSerial = c.add->add_subcommand("serial-enet", "add a serial port reached through a device server");
  c.addSerial->add_option("RESOURCE", o.resource, "serial resource name, ASRLn::INSTR")->required();
  c.addSerial->add_option("SERVER", o.server, "network name of the device server")->required();
  c.addSerial->add_option("--alias", o.alias, "alias of the new resource");

  c.remove = app.add_subcommand("remove", "remove a configured resource");
  c.remove->add_option("NAME", o.name, "resource name or alias")->required();
  c.remove->add_flag("--check", o.checkOnly, "only tell whether it may be removed");

  c.serial = app.add_subcommand("serial", "show or change the settings of a serial port");
  c.serial->add_option("NAME", o.name, "resource name or alias")->required();
  c.serial->add_option("--baud", o.serial.baud, "baud rate");
  c.serial->add_option("--data-bits", o.serial.dataBits, "data bits (5 to 8)");
  c.serial->add_option("--parity", o.serial.parity, "parity")
      ->check(CLI::IsMember(zu::rules::WordList(zu::rules::ParityWords())));
  c.serial->add_option("--stop-bits", o.serial.stopBits, "stop bits")->check(CLI::IsMember(zu::rules::WordList(zu::rules::StopBitsWords())));
  c.serial->add_option("--flow", o.serial.flow, "flow control")->check(CLI::IsMember(zu::rules::WordList(zu::rules::FlowControlWords())));

  c.rename = app.add_subcommand("rename", "move a configured TCP/IP resource to another host");
  c.rename->add_option("NAME", o.name, "resource name or alias")->required();
  c.rename->add_option("--host", o.host, "the new host name or address (default: the present one)");
  CLI::Option* renamePortOption = c.rename->add_option("--port", o.renamePort, "the new port (sockets)");
  c.rename->add_option("--device", o.renameDevice, "the new device name (instruments)")->excludes(renamePortOption);
  c.rename->add_flag("--no-check", o.noCheck,
                     "rename without the expert's check that the new address answers (a warning says so)");
}

// watch, export, import.
void AddFileCommands(CLI::App& app, Options& o, Subcommands& c) {
  c.watch = app.add_subcommand("watch", "print change notices as they arrive, until Ctrl-C");
  c.exportCommand = app.add_subcommand("export", "write the export settings of every item as JSON");
  c.exportCommand->add_option("FILE", o.file, "output file (default: standard output)");
  c.exportCommand->add_flag("--all", o.wholeRack,
                            "the whole rack: aliases, configured TCP/IP resources and device-server ports, "
                            "serial settings");
  c.importCommand = app.add_subcommand("import", "apply the settings of an export or rack file");
  c.importCommand->add_option("FILE", o.file, "the export or rack file")->required();
  c.importCommand->add_flag("--dry-run", o.dryRun, "only say what would change; change nothing");
}

// query, write, read, shell and discover: the instruments themselves.
void AddInstrumentCommands(CLI::App& app, Options& o, Subcommands& c) {
  // query, write, read, shell: through the VISA library alone (host/commandline/InstrumentCommands.cpp).
  c.talk = AddTalkCommands(app, o.talk);
  // discover: LAN instruments found by broadcast and mDNS, configured with --add (host/commandline/Discover.cpp).
  c.discover = AddDiscoverCommand(app, o.discover);
}

// The web console: the API of these commands and the page, over HTTP.
void AddServeCommand(CLI::App& app, Options& o, Subcommands& c) {
  c.serve = app.add_subcommand("serve", "serve the web console: the rack in a browser, with live notices");
  c.serve->add_option("--listen", o.serve.listen,
                      "ADDR:PORT to listen on (default 127.0.0.1:7080; port 0: any free port); any other "
                      "address than 127.0.0.1 needs a token");
  CLI::Option* tokenOption = c.serve->add_option("--token", o.serve.token,
                                                 "the token every request must carry (generated and printed once "
                                                 "when another address than 127.0.0.1 is given without one)");
  c.serve->add_option("--token-file", o.serve.tokenFile,
                      "read the token from the first line of FILE, which only its owner may read "
                      "(for a service: no token on its command line)")
      ->type_name("FILE")
      ->excludes(tokenOption);
  c.serve->add_option("--origin", o.serve.origins,
                      "a further origin whose requests are this server's own, e.g. the https:// address "
                      "of a TLS proxy in front of it (repeatable)");
}

// An example in every command's --help, above the exit statuses.
void AddExamples(zu::cli::Program& program, const Subcommands& c) {
  program.examples = {
      {c.list, {"visasys list", "visasys --json list"}},
      {c.show, {"visasys show dmm", "visasys --json show GPIB0::5::INSTR"}},
      {c.alias, {"visasys alias GPIB1::3::INSTR counter", "visasys alias GPIB1::3::INSTR bench --take-over", "visasys alias counter --remove"}},
      {c.add, {"visasys add tcpip 192.168.10.40 --device inst0 --alias lan-scope", "visasys add serial-enet ASRL7::INSTR portserver-2"}},
      {c.addTcpip, {"visasys add tcpip 192.168.10.40 --device inst0 --alias lan-scope", "visasys add tcpip 127.0.0.1 --port 5025"}},
      {c.addSerial, {"visasys add serial-enet ASRL7::INSTR portserver-2 --alias oven"}},
      {c.remove, {"visasys remove lan-scope --check", "visasys remove TCPIP0::192.168.10.40::inst0::INSTR"}},
      {c.serial, {"visasys serial psu", "visasys serial psu --baud 19200 --parity even --stop-bits 2"}},
      {c.rename, {"visasys rename lan-dmm --host 192.168.10.21", "visasys rename fgen --port 45502   (the same host, another port)", "visasys rename TCPIP0::192.168.10.31::5025::SOCKET --host 127.0.0.1 --port 5030 --no-check"}},
      {c.watch, {"visasys watch", "visasys --json watch | head -1"}},
      {c.exportCommand, {"visasys export settings.json", "visasys export --all rack.json"}},
      {c.importCommand, {"visasys import --dry-run rack.json", "visasys import rack.json"}},
      {c.discover, {"visasys discover --timeout 500", "visasys discover --interface eth1 --mdns --add --alias-prefix bench   (aliases bench1, bench2, ...)"}},
      {c.serve, {"visasys serve   (then open http://127.0.0.1:7080/)", "visasys serve --listen 192.168.10.5:7080   (prints the token the browser needs)"}},
      {c.talk.query, {"visasys query dmm '*IDN?'", "visasys query fgen 'FREQ?' --termination crlf --timeout 500", "visasys query scope 'CURV?' --binary curve.bin", "visasys query dmm '*IDN?' --hex"}},
      {c.talk.write, {"visasys write psu 'OUTP ON'", "visasys write dmm '*RST'", "visasys write fgen 'FREQ 1E3' --termination crlf"}},
      {c.talk.read, {"visasys read dmm", "visasys read scope --count 64 --hex", "visasys read scope --binary - > curve.bin"}},
      {c.talk.shell, {"visasys shell", "visasys shell dmm", "printf 'open dmm\n*IDN?\n' | visasys shell"}},
      {c.fleet.publish, {"visasys publish --broker mqtt://192.168.10.2 --rack bench-3", "visasys publish --broker mqtts://broker.lab:8883 --ca-file lab-ca.pem --credentials /etc/visa/mqtt-login"}},
      {c.fleet.fleet, {"visasys fleet --broker mqtt://192.168.10.2", "visasys --json fleet --broker mqtt://192.168.10.2 --find QX-34465A", "visasys fleet --broker mqtt://192.168.10.2 --watch"}},
  };
}

// --plugin, else the plug-in beside visasys (kit/DefaultPluginPath.h).
std::string PluginPath(const Options& o) { return o.plugin.empty() ? kit::DefaultPluginPath() : o.plugin; }

// The console's discovery: what `visasys --json discover` prints, on the console's expert.
serve::DiscoverFunction ConsoleDiscovery() {
  return [](Expert& expert, std::optional<uint32_t> timeoutMs, bool mdns) {
    DiscoverRequest request;
    if (timeoutMs) request.timeoutMs = *timeoutMs;
    request.mdns = mdns;
    std::ostringstream found;
    Context context;
    context.expert = &expert;
    context.json = true;
    context.out = &found;
    DiscoverInstruments(context, request);
    return found.str();
  };
}

// Runs the one command given, on the expert.
void RunOnExpert(const Subcommands& c, const Options& o, Context& context, int signalFd) {
  if (c.list->parsed()) {
    ListItems(context);
  } else if (c.show->parsed()) {
    ShowItem(context, o.name);
  } else if (c.alias->parsed()) {
    SetAlias(context, o.name, o.alias, o.takeOver, o.removeAlias);
  } else if (c.addTcpip->parsed()) {
    AddTcpip(context, TcpipTarget{o.host, o.port, o.device}, o.alias);
  } else if (c.addSerial->parsed()) {
    AddSerialEnet(context, o.resource, o.server, o.alias);
  } else if (c.remove->parsed()) {
    RemoveItem(context, o.name, o.checkOnly);
  } else if (c.serial->parsed()) {
    SerialSettings(context, o.name, o.serial);
  } else if (c.rename->parsed()) {
    RenameTcpip(context, o.name, o.host, o.renamePort, o.renameDevice, o.noCheck);
  } else if (c.watch->parsed()) {
    Watch(context, signalFd);
  } else if (c.exportCommand->parsed()) {
    ExportItems(context, o.file, o.wholeRack);
  } else if (c.importCommand->parsed()) {
    ImportItems(context, o.file, o.dryRun);
  } else if (c.discover->parsed()) {
    DiscoverInstruments(context, o.discover);
  } else if (c.serve->parsed()) {
    serve::ServeOptions options = o.serve;
    options.discover = ConsoleDiscovery();
    serve::Serve(*context.expert, *context.out, options, signalFd);
  } else if (c.fleet.publish->parsed()) {
    PublishRack(context, o.publish, signalFd);
  }
}

// Runs the parsed command; its failure is reported here and gives the exit status.
int RunParsed(const Subcommands& c, Options& o, const DescriptorBuffer& output) {
  kit::UniqueFd signalFd;  // watch and serve only
  int status = kExitOk;
  try {
    if (!c.fleet.fleet->parsed()) {
      if (const std::string warning = StandInSystemWarning(); !warning.empty()) {
        std::cerr << "visasys: warning: " << Visible(warning) << std::endl;
      }
    }
    if (RunTalkCommand(c.talk, o.talk, PluginPath(o), o.json)) {
      // The VISA library alone: no expert is started.
    } else if (c.fleet.fleet->parsed()) {
      // The broker alone: no expert either.
      signalFd = BlockStopSignals();
      ShowFleet(o.fleet, o.json, std::cout, signalFd.get());
    } else {
      if (c.watch->parsed() || c.serve->parsed() || c.fleet.publish->parsed()) signalFd = BlockStopSignals();
      std::unique_ptr<Expert> expert = Expert::Load(PluginPath(o));
      Context context{expert.get(), o.json, &std::cout, &output};
      RunOnExpert(c, o, context, signalFd.get());
    }
    std::cout.flush();
  } catch (const HostError& error) {
    // A report in JSON cannot go where the output failed.
    ReportError(error, o.json && output.error() == 0);
    status = error.status();
  } catch (const std::exception& error) {
    ReportError(HostError(kExitRefused, "visasys", error.what()), o.json);
    status = kExitRefused;
  }
  return status;
}

int RunCommand(int argc, char** argv, const DescriptorBuffer& output) {
  CLI::App app{"visasys: list, inspect and configure VISA resources through the zu-visa plug-in"};
  app.require_subcommand(1);
  // --json and --plugin may also come after the command.
  app.fallthrough();
  Options options;
  app.add_option("--plugin", options.plugin, "plug-in library to load (default: ../lib/libzuVISAsys.so beside visasys)");
  app.add_flag("--json", options.json, "machine-readable output (JSON)");
  Subcommands commands{};
  AddItemCommands(app, options, commands);
  AddEditCommands(app, options, commands);
  AddFileCommands(app, options, commands);
  AddInstrumentCommands(app, options, commands);
  AddServeCommand(app, options, commands);
  commands.fleet = AddFleetCommands(app, options.publish, options.fleet);

  // The options of visasys itself are not listed in a command's --help, so the footer names them.
  zu::cli::Program program{"visasys", zu::cli::kProjectVersion, kExitStatuses, {},
                           "--json and --plugin PATH (see visasys --help) may also follow the command.", true};
  AddExamples(program, commands);
  program.wordNotes = {{commands.add, "serial",
                        "serial ports are not added, they are found (see visasys list); add takes tcpip, or "
                        "serial-enet for a port of a device server"}};
  zu::cli::AddConventions(app, program);

  const std::optional<int> done = zu::cli::ParseCommandLine(
      app, program, argc, argv, std::cout, std::cerr, {}, [&](const std::string& message) {
        ReportError(HostError(kExitUsage, "error: " + message, "see visasys --help"), options.json);
      });
  if (done) return *done;
  if (commands.alias->parsed() && !options.removeAlias && options.alias.empty()) {
    ReportError(HostError(kExitUsage, "error: alias: give the new ALIAS, or --remove", "see visasys alias --help"),
                options.json);
    return kExitUsage;
  }
  return RunParsed(commands, options, output);
}

}  // namespace
