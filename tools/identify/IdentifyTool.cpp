/*
 * Turns the command line into settings, loads the VISA library and runs one pass or a repeated
 * one, both through Service::Pass. In a pass the report of RunPass goes to UpdateCacheFile, and
 * the changes that come back are printed as lines or as JSON. The outcome is an exit status: a
 * single run returns it to the shell, a watch gives it to WatchLoop. The Service lives as long as
 * the watch, because it remembers the last failure texts from pass to pass.
 */
#include "tools/identify/IdentifyTool.h"

#include <CLI/CLI.hpp>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/ProgramConventions.h"
#include "kit/DefaultPluginPath.h"
#include "tools/identify/CacheUpdate.h"
#include "tools/identify/IdentifyPass.h"
#include "tools/identify/JsonReport.h"
#include "tools/identify/RecordedNames.h"
#include "tools/identify/StopSignals.h"
#include "tools/identify/WatchLoop.h"
#include "tools/rsrcid/VisaCachePath.h"

namespace {

using namespace identify;

constexpr int kExitUnchanged = 0;
constexpr int kExitChanged = 1;
constexpr int kExitLibrary = 5;  // 2 is every program's usage error
constexpr int kExitFile = 3;
constexpr int kExitOutput = 4;

// Text for the command line's own documentation, kept in step by hand with the constants above.
const std::vector<zu::cli::ExitStatus> kExitStatuses = {
    {"0", "--once: the file is unchanged; --watch: stopped by SIGINT, SIGTERM or SIGHUP"},
    {"1", "--once: the file was changed"},
    {"2", "a usage error: an unknown, missing or refused option"},
    {"3", "the file cannot be read or written, or is not a cache file (left as it was)"},
    {"4", "standard output cannot be written"},
    {"5", "the plug-in or its VISA library cannot be loaded, names no file, or cannot list"},
};

// The options are parsed straight into these fields, so an initial value is what holds when its
// option is not given; the help texts repeat the defaults by hand. An empty file or plugin means
// "not given" and is resolved after parsing.
struct Settings {
  std::string file;
  std::string plugin;
  double intervalSeconds = 2;
  unsigned timeoutMs = 2000;
  unsigned parallel = 4;
  bool json = false;
  std::vector<std::string> only;
};

// One pass and its write; the outcome as an exit status of --once.
class Service {
 public:
  // Settings, library and streams are held by reference and must outlive the Service. The pass
  // options are copied here, so a later change of the time-out, the parallelism or the names in
  // the settings would have no effect.
  Service(const Settings& settings, const VisaLibrary& visa, std::ostream& out, std::ostream& err)
      : settings_(settings), visa_(visa), out_(out), err_(err) {
    options_.timeout = std::chrono::milliseconds(settings.timeoutMs);
    options_.parallel = settings.parallel;
    options_.only.insert(settings.only.begin(), settings.only.end());
  }

  // A failure to list returns before UpdateCacheFile is reached, so the cache file is not touched
  // on the strength of a pass that learned nothing.
  int Pass() {
    PassReport pass;
    try {
      pass = RunPass(visa_, options_);
    } catch (const std::exception& e) {
      return Failed(kExitLibrary, std::string("the VISA library cannot list the resources: ") + e.what());
    }
    CacheUpdateResult update;
    try {
      update = UpdateCacheFile(settings_.file, pass, RecordedNamesPath(settings_.file));
    } catch (const std::exception& e) {
      return Failed(kExitFile, settings_.file + ": " + e.what());
    }
    // Only a warning: the exit status stays that of the cache file. It is printed when its text
    // differs from that of the previous update, and since an empty text is stored too, a failure
    // that goes away and returns is printed again.
    if (!update.recordedFailure.empty() && update.recordedFailure != lastRecordedFailure_)
      err_ << "zu-identify: the names it listed are not stored: " << update.recordedFailure << '\n';
    lastRecordedFailure_ = update.recordedFailure;
    // Clearing the text makes the same failure news again: with the passes fail A, fail A,
    // success, fail A, standard error gets A, nothing, "succeeded again", A.
    if (!lastFailure_.empty()) err_ << "zu-identify: a pass succeeded again\n";
    lastFailure_.clear();
    if (settings_.json) {
      // The resources are narrowed to the names asked for, but the changes are passed whole.
      out_ << PassJson(settings_.file, ReportOfGiven(pass, options_.only), update.changes) << '\n';
    } else {
      for (const std::string& line : update.changes) out_ << line << '\n';
    }
    // Buffered output may fail only when it is flushed, so the flush has to come before the test.
    // By then the cache file may already be rewritten: an output failure takes precedence over
    // "changed".
    out_.flush();
    if (!out_) return kExitOutput;
    return update.changes.empty() ? kExitUnchanged : kExitChanged;
  }

 private:
  // Reports a failed pass and returns the status given, or kExitOutput when the JSON object cannot
  // be written. Unlike the line on standard error, the object is written for a repeated reason
  // too, so a reader still gets one per pass.
  int Failed(int status, const std::string& reason) {
    // A watch that fails every second says so once, not every second.
    if (reason != lastFailure_) err_ << "zu-identify: " << reason << '\n';
    lastFailure_ = reason;
    if (settings_.json) {
      out_ << FailureJson(settings_.file, reason) << '\n' << std::flush;
      if (!out_) return kExitOutput;
    }
    return status;
  }

  const Settings& settings_;
  const VisaLibrary& visa_;
  std::ostream& out_;
  std::ostream& err_;
  PassOptions options_;
  // Empty when the last pass got through its update; the reasons given to Failed all have a fixed
  // part, so none of them is empty.
  std::string lastFailure_;
  std::string lastRecordedFailure_;
};

}  // namespace

int RunIdentifyTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app("Identifies the instruments the VISA library finds and keeps the resource "
               "identification cache file up to date.", "zu-identify");
  Settings settings;
  CLI::Option* once = app.add_flag("--once", "One pass; the exit status says whether the file changed");
  CLI::Option* watch = app.add_flag("--watch", "A pass at start and then one every interval, until a signal");
  // This refuses both flags together; the check given to ParseCommandLine below refuses neither.
  once->excludes(watch);
  app.add_option("--interval", settings.intervalSeconds, "With --watch: seconds between passes (default 2)")
      ->check(CLI::Range(0.0, 86400.0))
      ->needs(watch);
  app.add_option("-f,--file", settings.file,
                 "The cache file (created when missing); default: the one the VISA library names");
  app.add_option("--plugin", settings.plugin,
                 "The plug-in whose VISA library is used (default: ../lib/libzuVISAsys.so beside zu-identify)");
  app.add_option("--timeout", settings.timeoutMs, "Open and query time-out, milliseconds (default 2000)")
      ->check(CLI::Range(1u, 60000u));
  app.add_option("--parallel", settings.parallel, "Queries at a time (default 4)")->check(CLI::Range(1u, 16u));
  // Without allow_extra_args(false), an option that fills a vector would also take the arguments
  // after its value; here each further name needs its own --only.
  app.add_option("--only", settings.only,
                 "Ask only this resource (again for more); the others' records stay as they are")
      ->allow_extra_args(false);
  app.add_flag("--json", settings.json, "One JSON object per pass instead of the change lines");
  const zu::cli::Program program{
      "zu-identify", zu::cli::kProjectVersion, kExitStatuses,
      {{&app, {"zu-identify --once", "zu-identify --watch --interval 10 --json"}}}, {}};
  zu::cli::AddConventions(app, program);
  const std::optional<int> done = zu::cli::ParseCommandLine(app, program, argc, argv, out, err, [&] {
    if (once->count() == 0 && watch->count() == 0) throw CLI::RequiredError("--once or --watch");
  });
  if (done) return *done;

  const std::string plugin = settings.plugin.empty() ? kit::DefaultPluginPath() : settings.plugin;
  std::unique_ptr<VisaLibrary> visa;
  try {
    visa.reset(new VisaLibrary(plugin, {"viOpenDefaultRM", "viFindRsrc", "viFindNext", "viOpen", "viClose",
                                        "viSetAttribute", "viWrite", "viRead"}));
    // The default comes from the same plug-in that was just loaded. A failure to find it is caught
    // with the loading failures and gives the same exit status.
    if (settings.file.empty()) settings.file = VisaCacheFilePath(plugin);
  } catch (const std::exception& e) {
    err << "zu-identify: " << e.what() << '\n';
    return kExitLibrary;
  }
  // Before any thread starts: the stop signals then reach only the wait between passes.
  const StopSignals stop;
  // A reader of standard output that leaves shows as a failed write, not as death.
  signal(SIGPIPE, SIG_IGN);
  Service service(settings, *visa, out, err);
  if (watch->count() != 0) {
    std::ostringstream what;
    what << settings.file << " every " << settings.intervalSeconds << " s";
    // Rounded, not truncated, because the product can fall just below a whole number: 1.005 s
    // times 1000 is slightly under 1005 and would become 1004 ms. Anything below half a
    // millisecond, such as 0.0004 s, becomes 0.
    const auto interval = std::chrono::milliseconds(std::llround(settings.intervalSeconds * 1000));
    return WatchLoop([&] { return service.Pass(); }, kExitOutput, interval, what.str(), stop, err);
  }
  return service.Pass();
}
