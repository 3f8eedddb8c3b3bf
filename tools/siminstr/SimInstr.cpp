/*
 * Turns a YAML description into running endpoints and keeps them up until a stop signal.
 * RunSimInstr reads the command line and hands over to Serve, which reads the description, blocks
 * the signals, opens the log, starts one endpoint per instrument and then stays in the event loop.
 * The endpoints share one log, and every failure before or during a start travels as an exception
 * back to RunSimInstr.
 */
#include "tools/siminstr/SimInstr.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <fstream>
#include <list>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "cli/ProgramConventions.h"

#include "tools/siminstr/EventLoop.h"
#include "tools/siminstr/HislipEndpoint.h"
#include "tools/siminstr/InstrumentDescription.h"
#include "tools/siminstr/RequestLog.h"
#include "tools/siminstr/ScpiDevice.h"
#include "tools/siminstr/SimInstrError.h"
#include "tools/siminstr/StreamEndpoints.h"
#include "tools/siminstr/Vxi11Endpoint.h"

namespace siminstr {

namespace {

std::string ReadDescription(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ThrowSystemFailure("cannot read " + path, errno);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// SIGTERM and SIGINT as a readable descriptor: the loop sees them between two requests,
// so every endpoint is closed (and every link removed) by the destructors.
kit::UniqueFd StopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // A blocked signal stays pending for the descriptor to read; unblocked, SIGTERM would end the
  // process by its default action and no destructor would run. Threads created later inherit the
  // mask, so this has to come before the endpoints start.
  if (sigprocmask(SIG_BLOCK, &stop, nullptr) != 0) throw SimInstrError("sigprocmask failed");
  kit::UniqueFd fd(::signalfd(-1, &stop, SFD_CLOEXEC));
  if (!fd) ThrowSystemFailure("signalfd failed", errno);
  return fd;
}

// Everything an instrument is made of, destroyed in reverse order.
struct Served {
  // device is bound to the instrument member beside it, not to the argument, so instrument must
  // stay declared before it and a Served must not be moved.
  explicit Served(InstrumentDescription s) : instrument(std::move(s)), device(instrument) {}
  InstrumentDescription instrument;
  ScpiDevice device;
  std::unique_ptr<TcpEndpoint> tcp;
  std::unique_ptr<PtyEndpoint> pty;
  std::unique_ptr<Vxi11Endpoint> vxi11;
  std::unique_ptr<HislipEndpoint> hislip;
};

// The whole description is read before an endpoint is opened, so a bad one leaves nothing to undo.
// Links go beside the file: "demo/siminstr.yaml" gives the directory "demo", a bare file name
// gives ".". SIGPIPE is ignored so that a write to a closed connection comes back as an error
// instead of ending the program.
int Serve(const std::string& path, const std::string& logPath, std::ostream& out) {
  const size_t slash = path.rfind('/');
  const std::vector<InstrumentDescription> instruments =
      ReadInstrumentDescriptions(ReadDescription(path), slash == std::string::npos ? "." : path.substr(0, slash));
  ::signal(SIGPIPE, SIG_IGN);
  const kit::UniqueFd stopFd = StopSignals();
  RequestLog log;
  if (!logPath.empty()) log.OpenFile(logPath);
  EventLoop loop;
  int result = 0;
  {
    // The inner block ends before loop and log do, so the endpoints do not outlive what they refer
    // to, even when a Start throws halfway. On the normal path pop_back destroys them in the
    // reverse of their starting order.
    std::list<Served> served;  // stable addresses: endpoints hold references
    for (const InstrumentDescription& instrument : instruments) {
      Served& s = served.emplace_back(instrument);
      switch (instrument.transport) {
        case Transport::kTcp:
          s.tcp = std::make_unique<TcpEndpoint>(s.device, loop, log);
          s.tcp->Start();
          out << "instrument " << instrument.name << " tcp " << instrument.address << " " << s.tcp->port() << "\n";
          break;
        case Transport::kPty:
          s.pty = std::make_unique<PtyEndpoint>(s.device, loop, log);
          s.pty->Start();
          out << "instrument " << instrument.name << " pty " << instrument.link << " " << s.pty->slavePath() << "\n";
          break;
        case Transport::kVxi11:
          s.vxi11 = std::make_unique<Vxi11Endpoint>(s.device, log);
          s.vxi11->Start();
          out << "instrument " << instrument.name << " vxi11 " << instrument.address << " " << instrument.device << " "
              << s.vxi11->corePort() << " " << s.vxi11->portmapperPort() << "\n";
          break;
        case Transport::kHislip:
          s.hislip = std::make_unique<HislipEndpoint>(s.device, loop, log);
          s.hislip->Start();
          // The port is asked for after Start, because a configured port 0 means any free one and
          // the number is known only then.
          out << "instrument " << instrument.name << " hislip " << instrument.address << " " << s.hislip->port() << "\n";
          break;
      }
    }
    // Printed once every Start has returned, and flushed by endl so that a program waiting on a
    // pipe sees it before the loop begins.
    out << "ready" << std::endl;
    result = loop.Run(stopFd.get());
    log.Line("zu-siminstr: stopping");
    // Endpoints close here, links are removed, while the log is still open.
    while (!served.empty()) served.pop_back();
  }
  return result;
}

}  // namespace

}  // namespace siminstr

namespace {

const std::vector<zu::cli::ExitStatus> kExitStatuses = {
    {"0", "stopped by SIGTERM or SIGINT, every socket closed and every link removed"},
    {"1", "a description or an endpoint it cannot use (the reason on standard error)"},
    {"2", "a usage error: an unknown option, a missing or extra argument"},
};

}  // namespace

int RunSimInstr(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app(
      "Serves the simulated instruments of a YAML description as real endpoints (SCPI over TCP, SCPI on a "
      "pseudo-terminal, VXI-11 with its portmapper, HiSLIP) until SIGTERM or SIGINT. Prints one line per instrument "
      "and then \"ready\"; logs each request.",
      "zu-siminstr");
  std::string description, logPath;
  app.add_option("description", description, "The YAML description of the instruments")->required();
  app.add_option("--log", logPath, "Append the request log to this file instead of standard error");
  const zu::cli::Program program{
      "zu-siminstr", zu::cli::kProjectVersion, kExitStatuses,
      {{&app, {"zu-siminstr demo/siminstr.yaml", "zu-siminstr --log requests.log bench.yaml"}}}, {}};
  zu::cli::AddConventions(app, program);
  if (const std::optional<int> done = zu::cli::ParseCommandLine(app, program, argc, argv, out, err)) return *done;
  // Unwinding out of Serve destroys the endpoints already started before the reason is printed.
  try {
    return siminstr::Serve(description, logPath, out);
  } catch (const std::exception& e) {
    err << "zu-siminstr: " << description << ": " << e.what() << std::endl;
    return 1;
  }
}
