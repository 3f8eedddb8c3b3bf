// visasys: a command-line host for the VISA system-configuration plug-in.
//
// Loads the plug-in like the host framework does and drives it only through the host
// interfaces: lists and shows items, edits aliases, serial settings and network resources,
// watches change notices, and exports and imports settings.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "host/commandline/Commands.h"
#include "host/commandline/Discover.h"
#include "host/client/Errors.h"
#include "host/client/Plugin.h"
#include "host/client/Query.h"
#include "host/commandline/StandardOutput.h"
#include "host/client/Text.h"
#include "host/console/Serve.h"
#include "cli/ProgramConventions.h"

namespace {

using namespace visasys;

// The exit statuses (Errors.h), as --help and the man pages print them.
const std::vector<zu::cli::ExitStatus> kExitStatuses = {
    {"0", "success"},
    {"1", "the expert refused or failed the operation (or the instrument of a query did not answer)"},
    {"2", "bad command line or option value"},
    {"3", "the plug-in cannot be loaded or initialised"},
    {"4", "no item (or resource) of that name"},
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
int BlockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  if (const int failed = pthread_sigmask(SIG_BLOCK, &set, nullptr); failed != 0) {
    throw HostError(kExitRefused, "blocking the stop signals", std::strerror(failed));
  }
  const int fd = signalfd(-1, &set, SFD_CLOEXEC);
  if (fd < 0) throw HostError(kExitRefused, "creating a signalfd", std::strerror(errno));
  return fd;
}

// Runs the command line; standard output is std::cout, whose failures the caller reports.
int RunCommand(int argc, char** argv, const DescriptorBuffer& output);

// Every write to standard output is checked, and a write error is the command's failure.
// SIGPIPE is ignored (before the plug-in starts threads, which would otherwise hold it
// pending while they block signals): a reader that left is an EPIPE like any other error.
int Main(int argc, char** argv) {
  if (signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
    std::cerr << "visasys: ignoring SIGPIPE: " << std::strerror(errno) << std::endl;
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

int RunCommand(int argc, char** argv, const DescriptorBuffer& output) {
  CLI::App app{"visasys: list, inspect and configure VISA resources through the zu-visa plug-in"};
  app.require_subcommand(1);
  // --json and --plugin may also come after the command.
  app.fallthrough();

  std::string plugin;
  bool json = false;
  app.add_option("--plugin", plugin, "plug-in library to load (default: ../lib/libzuVISAsys.so beside visasys)");
  app.add_flag("--json", json, "machine-readable output (JSON)");

  CLI::App* list = app.add_subcommand("list", "list all items: name, alias, kind, presence, identification");

  std::string name;
  CLI::App* show = app.add_subcommand("show", "show every property of one item");
  show->add_option("NAME", name, "resource name or alias")->required();

  std::string alias;
  bool takeOver = false, removeAlias = false;
  CLI::App* aliasCommand = app.add_subcommand("alias", "set or remove the alias of an item");
  aliasCommand->add_option("NAME", name, "resource name or alias")->required();
  CLI::Option* aliasOption = aliasCommand->add_option("ALIAS", alias, "the new alias");
  CLI::Option* takeOverOption =
      aliasCommand->add_flag("--take-over", takeOver, "take the alias away from the resource that has it");
  CLI::Option* removeOption = aliasCommand->add_flag("--remove", removeAlias, "remove the item's alias");
  removeOption->excludes(aliasOption)->excludes(takeOverOption);

  CLI::App* add = app.add_subcommand("add", "configure a new network resource");
  add->require_subcommand(1);
  std::string host;
  std::optional<uint32_t> port;
  std::optional<std::string> device;
  CLI::App* addTcpip = add->add_subcommand("tcpip", "add a TCP/IP instrument or socket");
  addTcpip->add_option("HOST", host, "host name or address")->required();
  CLI::Option* portOption = addTcpip->add_option("--port", port, "socket port (makes a ::SOCKET resource)");
  addTcpip->add_option("--device", device, "device name of the instrument (e.g. inst0)")->excludes(portOption);
  addTcpip->add_option("--alias", alias, "alias of the new resource");

  std::string resource, server;
  CLI::App* addSerial = add->add_subcommand("serial-enet", "add a serial port reached through a device server");
  addSerial->add_option("RESOURCE", resource, "serial resource name, ASRLn::INSTR")->required();
  addSerial->add_option("SERVER", server, "network name of the device server")->required();
  addSerial->add_option("--alias", alias, "alias of the new resource");

  bool checkOnly = false;
  CLI::App* remove = app.add_subcommand("remove", "remove a configured resource");
  remove->add_option("NAME", name, "resource name or alias")->required();
  remove->add_flag("--check", checkOnly, "only tell whether it may be removed");

  SerialRequest serialRequest;
  CLI::App* serial = app.add_subcommand("serial", "show or change the settings of a serial port");
  serial->add_option("NAME", name, "resource name or alias")->required();
  serial->add_option("--baud", serialRequest.baud, "baud rate");
  serial->add_option("--data-bits", serialRequest.dataBits, "data bits (5 to 8)");
  serial->add_option("--parity", serialRequest.parity, "parity")
      ->check(CLI::IsMember({"none", "odd", "even", "mark", "space"}));
  serial->add_option("--stop-bits", serialRequest.stopBits, "stop bits")->check(CLI::IsMember({"1", "1.5", "2"}));
  serial->add_option("--flow", serialRequest.flow, "flow control")
      ->check(CLI::IsMember({"none", "xon", "rts", "dtr"}));

  std::optional<uint32_t> renamePort;
  std::optional<std::string> renameDevice;
  CLI::App* rename = app.add_subcommand("rename", "move a configured TCP/IP resource to another host");
  rename->add_option("NAME", name, "resource name or alias")->required();
  rename->add_option("--host", host, "the new host name or address")->required();
  CLI::Option* renamePortOption = rename->add_option("--port", renamePort, "the new port (sockets)");
  rename->add_option("--device", renameDevice, "the new device name (instruments)")->excludes(renamePortOption);
  bool noCheck = false;
  rename->add_flag("--no-check", noCheck,
                   "rename without the expert's check that the new address answers (a warning says so)");

  CLI::App* watch = app.add_subcommand("watch", "print change notices as they arrive, until Ctrl-C");

  std::string file;
  bool wholeRack = false, dryRun = false;
  CLI::App* exportCommand = app.add_subcommand("export", "write the export settings of every item as JSON");
  exportCommand->add_option("FILE", file, "output file (default: standard output)");
  exportCommand->add_flag("--all", wholeRack,
                          "the whole rack: aliases, configured TCP/IP resources and device-server ports, "
                          "serial settings");
  CLI::App* importCommand = app.add_subcommand("import", "apply the settings of an export or rack file");
  importCommand->add_option("FILE", file, "the export or rack file")->required();
  importCommand->add_flag("--dry-run", dryRun, "only say what would change; change nothing");

  QueryRequest queryRequest;
  std::string termination = "lf";
  CLI::App* query = app.add_subcommand(
      "query", "send a message to an instrument through the VISA library and print its answer");
  query->add_option("NAME", queryRequest.name, "resource name or alias")->required();
  query->add_option("TEXT", queryRequest.text, "the message, e.g. '*IDN?'")->required();
  query->add_option("--termination", termination,
                    "appended to the message and ending the answer: lf, cr, crlf, or none (the "
                    "answer then ends with the instrument's END)")
      ->check(CLI::IsMember({"lf", "cr", "crlf", "none"}))
      ->capture_default_str();
  query->add_option("--timeout", queryRequest.timeoutMs,
                    "milliseconds allowed for the open and for each write and read")
      ->check(CLI::Range(0u, 3600000u))
      ->capture_default_str();

  // discover: LAN instruments found by broadcast and mDNS, configured with --add (host/commandline/Discover.cpp).
  DiscoverRequest discoverRequest;
  CLI::App* discover = AddDiscoverCommand(app, discoverRequest);

  // The web console: the API of these commands and the page, over HTTP.
  serve::ServeOptions serveOptions;
  CLI::App* serveCommand = app.add_subcommand("serve", "serve the web console: the rack in a browser, with live notices");
  serveCommand->add_option("--listen", serveOptions.listen,
                           "ADDR:PORT to listen on (default 127.0.0.1:7080; port 0: any free port); any other "
                           "address than 127.0.0.1 needs a token");
  CLI::Option* tokenOption = serveCommand->add_option("--token", serveOptions.token,
                           "the token every request must carry (generated and printed once when another "
                           "address than 127.0.0.1 is given without one)");
  serveCommand->add_option("--token-file", serveOptions.tokenFile,
                           "read the token from the first line of FILE, which only its owner may read "
                           "(for a service: no token on its command line)")
      ->type_name("FILE")
      ->excludes(tokenOption);
  serveCommand->add_option("--origin", serveOptions.origins,
                           "a further origin whose requests are this server's own, e.g. the https:// address "
                           "of a TLS proxy in front of it (repeatable)");

  // An example in every command's --help, above the exit statuses; the options of visasys
  // itself are not listed there, so the footer names them.
  zu::cli::Program program{"visasys", zu::cli::kProjectVersion, kExitStatuses, {},
                           "--json and --plugin PATH (see visasys --help) may also follow the command.", true};
  program.examples = {
      {list, {"visasys list", "visasys --json list"}},
      {show, {"visasys show dmm", "visasys --json show GPIB0::5::INSTR"}},
      {aliasCommand, {"visasys alias GPIB1::3::INSTR counter", "visasys alias GPIB1::3::INSTR bench --take-over", "visasys alias counter --remove"}},
      {add, {"visasys add tcpip 192.168.10.40 --device inst0 --alias lan-scope", "visasys add serial-enet ASRL7::INSTR portserver-2"}},
      {addTcpip, {"visasys add tcpip 192.168.10.40 --device inst0 --alias lan-scope", "visasys add tcpip 127.0.0.1 --port 5025"}},
      {addSerial, {"visasys add serial-enet ASRL7::INSTR portserver-2 --alias oven"}},
      {remove, {"visasys remove lan-scope --check", "visasys remove TCPIP0::192.168.10.40::inst0::INSTR"}},
      {serial, {"visasys serial psu", "visasys serial psu --baud 19200 --parity even --stop-bits 2"}},
      {rename, {"visasys rename lan-dmm --host 192.168.10.21", "visasys rename TCPIP0::192.168.10.31::5025::SOCKET --host 127.0.0.1 --port 5030 --no-check"}},
      {watch, {"visasys watch", "visasys --json watch | head -1"}},
      {exportCommand, {"visasys export settings.json", "visasys export --all rack.json"}},
      {importCommand, {"visasys import --dry-run rack.json", "visasys import rack.json"}},
      {discover, {"visasys discover --timeout 500", "visasys discover --interface eth1 --mdns --add --alias-prefix bench   (aliases bench1, bench2, ...)"}},
      {serveCommand, {"visasys serve   (then open http://127.0.0.1:7080/)", "visasys serve --listen 192.168.10.5:7080   (prints the token the browser needs)"}},
      {query, {"visasys query dmm '*IDN?'", "visasys query fgen 'FREQ?' --termination crlf --timeout 500"}},
  };
  zu::cli::AddConventions(app, program);

  const std::optional<int> done = zu::cli::ParseCommandLine(
      app, program, argc, argv, std::cout, std::cerr, {}, [&](const std::string& message) {
        ReportError(HostError(kExitUsage, "error: " + message, "see visasys --help"), json);
      });
  if (done) return *done;
  if (aliasCommand->parsed() && !removeAlias && alias.empty()) {
    ReportError(HostError(kExitUsage, "error: alias: give the new ALIAS, or --remove", "see visasys alias --help"), json);
    return kExitUsage;
  }

  int signalFd = -1;
  try {
    if (query->parsed()) {
      // The VISA library alone: no expert is started.
      queryRequest.termination =
          termination == "lf" ? "\n" : termination == "cr" ? "\r" : termination == "crlf" ? "\r\n" : "";
      std::unique_ptr<VisaLibrary> visa =
          VisaLibrary::Load(plugin.empty() ? DefaultPluginPath() : plugin);
      QueryInstrument(*visa, queryRequest, json, std::cout);
      std::cout.flush();
      return kExitOk;
    }
    if (watch->parsed()) signalFd = BlockStopSignals();
    if (serveCommand->parsed()) signalFd = BlockStopSignals();
    std::unique_ptr<Expert> expert = Expert::Load(plugin.empty() ? DefaultPluginPath() : plugin);
    Context context{expert.get(), json, &std::cout, &output};
    if (list->parsed()) {
      ListItems(context);
    } else if (show->parsed()) {
      ShowItem(context, name);
    } else if (aliasCommand->parsed()) {
      SetAlias(context, name, alias, takeOver, removeAlias);
    } else if (addTcpip->parsed()) {
      AddTcpip(context, host, port, device, alias);
    } else if (addSerial->parsed()) {
      AddSerialEnet(context, resource, server, alias);
    } else if (remove->parsed()) {
      RemoveItem(context, name, checkOnly);
    } else if (serial->parsed()) {
      SerialSettings(context, name, serialRequest);
    } else if (rename->parsed()) {
      RenameTcpip(context, name, host, renamePort, renameDevice, noCheck);
    } else if (watch->parsed()) {
      Watch(context, signalFd);
    } else if (exportCommand->parsed()) {
      ExportItems(context, file, wholeRack);
    } else if (importCommand->parsed()) {
      ImportItems(context, file, dryRun);
    } else if (discover->parsed()) {
      DiscoverInstruments(context, discoverRequest);
    } else if (serveCommand->parsed()) {
      serve::Serve(context, serveOptions, signalFd);
    }
    std::cout.flush();
  } catch (const HostError& error) {
    // A report in JSON cannot go where the output failed.
    ReportError(error, json && output.error() == 0);
    if (signalFd >= 0) close(signalFd);
    return error.status();
  } catch (const std::exception& error) {
    ReportError(HostError(kExitRefused, "visasys", error.what()), json);
    if (signalFd >= 0) close(signalFd);
    return kExitRefused;
  }
  if (signalFd >= 0) close(signalFd);
  return kExitOk;
}

}  // namespace
