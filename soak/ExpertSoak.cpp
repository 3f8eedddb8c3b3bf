// zu_soak: runs the expert for a given time the way a busy host does, with many host threads,
// while one process keeps rewriting the resource identification cache file and another keeps
// editing the VISA configuration file. Reports the operations done, the results by code, the
// resident memory over time and whether both files stayed intact. Not part of the test suite
// (soak/run builds and starts it).
//
// Usage: zu_soak [--seconds N] [--threads N] [--sample-seconds N]
// Exit status: 0 when the files are intact and every object was freed, 1 otherwise.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/ini/ProfileDocument.h"
#include "expert/testing/CacheFileWriter.h"
#include "expert/testing/HostObjects.h"
#include "foundation/testing/TempDir.h"
#include "rsrcidcache/RsrcIdCacheFile.h"
#include "zuvisa/zuvisa.h"

namespace {

// Names in kNames, HostThread, CacheRewriter and ConfigEditor refer to these resources, so one
// changed here has to change there too.
constexpr char kSystem[] = R"(interfaces: [GPIB0, ASRL4]
resources:
  GPIB0::5::INSTR: {}
  GPIB0::7::INSTR: {}
  USB0::0x1AB1::0x0588::DS1ZA1234::INSTR:
    attributes:
      VI_ATTR_MANF_NAME: Rigolo
      VI_ATTR_MODEL_NAME: DS1054Z
  ASRL4::INSTR:
    accepts:
      VI_ATTR_ASRL_BAUD: [9600, 19200]
)";

// NumAliases tells how many AliasN keys follow, numbered from 0. ConfigIntact wants at least these
// two at the end; ConfigEditor finds its record by ASRL4::INSTR, not by number.
constexpr char kConfig[] =
    "[ALIASES]\n"
    "NumAliases=2\n"
    "Alias0=\"'dmm','GPIB0::5::INSTR'\"\n"
    "Alias1=\"'serial','ASRL4::INSTR'\"\n";

// Mixes resource names, aliases and names that neither kSystem nor kConfig has, so lookups of
// missing names run too. ConfigEditor's first saved edit renames the alias serial to serial0.
const wchar_t* const kNames[] = {L"GPIB0::5::INSTR", L"GPIB0::7::INSTR", L"dmm", L"serial",
                                 L"ASRL4::INSTR", L"USB0::0x1AB1::0x0588::DS1ZA1234::INSTR",
                                 L"GPIB0::22::INSTR", L"nosuch"};

// Counts notices only: a recording sink would grow for the whole run.
class CountingChangeSink : public ItemChangeSink {
 public:
  HRESULT QueryInterface(const IID&, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  // Counting never deletes the object, which lives on main's stack. The count starts at 1, so a 1
  // at the end shows that every reference taken was given back.
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
  HRESULT OnItemsChange(IvqSysExpert2*, int32_t, IvqSysEnumStringList* names) override {
    zu::testing::DrainNames(names, false);
    ++notices;
    return S_OK;
  }
  std::atomic<uint32_t> refs{1};
  std::atomic<uint64_t> notices{0};
};

// Shared by all host threads; the mutex guards both maps. A failed call counts in both: GetItem
// returning 0x80004002 adds one to "GetItem" and one to "GetItem 0x80004002".
struct Tally {
  std::mutex mutex;
  std::map<std::string, uint64_t> operations;
  std::map<std::string, uint64_t> failures;  // "operation 0x...."
  void Add(const char* operation, HRESULT result) {
    std::lock_guard<std::mutex> hold(mutex);
    ++operations[operation];
    if (FAILED(result)) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
      ++failures[std::string(operation) + " " + code];
    }
  }
};

// Takes the second field of statm, which counts pages, and scales it: with 4096-byte pages the
// factor is 4, so 2500 pages give 10000 kB. Returns 0 when the file cannot be opened or parsed.
long ResidentKilobytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// One host: random operations until `stop`, which is looked at between operations, so a call under
// way is finished first. The fixed seed repeats the thread's choices in every run, though not how
// the threads interleave.
void HostThread(IvqSysExpert2* expert, IvqSysExpertCreateDelete* createDelete, unsigned seed,
                const std::atomic<bool>& stop, Tally& tally) {
  std::mt19937 random(seed);
  while (!stop.load()) {
    const wchar_t* name = kNames[random() % (sizeof kNames / sizeof kNames[0])];
    // GetItem has two of the six cases, so it gets about a third of the calls and the others a
    // sixth each.
    switch (random() % 6) {
      case 0: {
        IvqSysEnumStringList* names = nullptr;
        const HRESULT r = expert->EnumerateItemNames(&names);
        zu::testing::DrainNames(names);
        tally.Add("EnumerateItemNames", r);
        break;
      }
      case 1: {
        zu::testing::CollectingItemSink sink;
        tally.Add("EnumerateItems", expert->EnumerateItems(&sink));
        break;
      }
      case 2:
      case 3: {
        IvqSysPropertyBag4* item = nullptr;
        const HRESULT r = expert->GetItem(name, &item);
        // Goes by the pointer, not by the result, so a reference handed out is given back whatever
        // r says.
        if (item != nullptr) item->Release();
        tally.Add("GetItem", r);
        break;
      }
      case 4: {
        int32_t takenOver = 0;
        CzuBStr other;
        // Only s0 to s49 are used, which bounds the number of aliases added and makes threads
        // collide on the same ones.
        const std::wstring alias = L"s" + std::to_wstring(random() % 50);
        tally.Add("SetAlias", expert->SetAlias(L"GPIB0::7::INSTR", alias.c_str(), 1, &takenOver,
                                               &other));
        break;
      }
      default: {
        int32_t a = 0, b = 0;
        tally.Add("RemoveItem check", createDelete->RemoveItem(name, -1, &a, &b));
        break;
      }
    }
  }
}

// A signal handler may write this type. The handler sets the flag and nothing else, so the child's
// loop ends between rounds and not in the middle of writing its file.
volatile sig_atomic_t childStop = 0;
void OnTerm(int) { childStop = 1; }

// Takes less than one second: tv_nsec has to stay below 1,000,000,000, and 2000 microseconds make
// 2,000,000. A signal cuts the sleep short, so SIGTERM is noticed soon.
void Pause(long microseconds) {
  const struct timespec delay = {0, microseconds * 1000};
  ::nanosleep(&delay, nullptr);
}

// Child: rewrites the cache file with changing content until SIGTERM.
[[noreturn]] void CacheRewriter(const std::string& path) {
  ::signal(SIGTERM, OnTerm);
  uint64_t round = 0;
  while (!childStop) {
    zu::testing::CacheContent content;
    // The second name runs from GPIB0::10 in round 0 to GPIB0::14 in round 4, then starts over.
    // The first stays the same, and CacheIntact looks for GPIB0 and for its identification.
    content.interfaces["GPIB0"] = {"GPIB0::5::INSTR", "GPIB0::" + std::to_string(10 + round % 5) + "::INSTR"};
    content.interfaces["USB0"] = {"USB0::0x1AB1::0x0588::DS1ZA1234::0::INSTR"};
    content.identifications["GPIB0::5::INSTR"] = {"Keysite", "34401A", "MY" + std::to_string(round), "2.1"};
    // An exception must not unwind into the parent's code that the fork copied. Status 2 makes
    // Stop report the child as failed.
    try {
      zu::testing::WriteCacheFile(path, content);
    } catch (...) {
      ::_exit(2);
    }
    ++round;
    Pause(2000);
  }
  ::_exit(0);
}

// Child: edits the configuration file as another program would, until SIGTERM.
[[noreturn]] void ConfigEditor(const std::string& path) {
  ::signal(SIGTERM, OnTerm);
  uint64_t round = 0;
  while (!childStop) {
    ProfileDocument* doc = ProfileCreate();
    ProfileSetCaseSensitive(doc, 1);
    // A failed load skips the round without saving, so the file is not replaced by an empty
    // document.
    if (ProfileLoad(doc, path.c_str()) == 0) {
      const std::string alias = "'serial" + std::to_string(round % 7) + "','ASRL4::INSTR'";
      uint32_t count = 0;
      ProfileGetUnsigned(doc, "ALIASES", "NumAliases", &count);
      // The serial port's alias record is the one that names ASRL4::INSTR.
      for (uint32_t i = 0; i < count; ++i) {
        const std::string key = "Alias" + std::to_string(i);
        const char* text = nullptr;
        // The quotes belong to the search text, so a longer name that merely contains ASRL4::INSTR
        // does not match.
        if (ProfileGetText(doc, "ALIASES", key.c_str(), &text) == 1 &&
            std::strstr(text, "'ASRL4::INSTR'") != nullptr) {
          ProfileSetText(doc, "ALIASES", key.c_str(), alias.c_str(), 1, 0);
        }
      }
      ProfileSave(doc, path.c_str());
    }
    ProfileDestroy(doc);
    ++round;
    Pause(5000);
  }
  ::_exit(0);
}

// `body` must end the process itself, as both writers do with _exit. If it returned, the child
// would carry on in main as a second soak.
pid_t Start(void (*body)(const std::string&), const std::string& path) {
  const pid_t pid = ::fork();
  if (pid == 0) body(path);
  return pid;
}

// Returns 1 for a bad end and 0 otherwise, so main can add the results up. A child that died early
// stays waitable until here, so its status is not lost: exit code 2 shows as 0x200.
uint64_t Stop(pid_t pid, const char* what) {
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::printf("%s ended badly (status 0x%x)\n", what, status);
    return 1;
  }
  return 0;
}

// Wants every record the count promises: with NumAliases=5, Alias0 to Alias4 must all exist and
// start with a quote. `text` is read only after ProfileGetText returned 1.
bool ConfigIntact(const std::string& path) {
  ProfileDocument* doc = ProfileCreate();
  ProfileSetCaseSensitive(doc, 1);
  bool ok = ProfileLoad(doc, path.c_str()) == 0;
  uint32_t count = 0;
  ok = ok && ProfileGetUnsigned(doc, "ALIASES", "NumAliases", &count) == 1 && count >= 2;
  for (uint32_t i = 0; ok && i < count; ++i) {
    const char* text = nullptr;
    ok = ProfileGetText(doc, "ALIASES", ("Alias" + std::to_string(i)).c_str(), &text) == 1 &&
         text[0] == '\'';
  }
  ProfileDestroy(doc);
  return ok;
}

// Looks for entries that each round of CacheRewriter writes. The empty file main starts with has
// neither, so the rewriter must have finished one round. An exception counts as not intact.
bool CacheIntact(const std::string& path) {
  try {
    RsrcIdCacheFile file(path, false);
    return file.Interfaces().count("GPIB0") == 1 && file.Identifications().count("GPIB0::5::INSTR") == 1;
  } catch (...) {
    return false;
  }
}

}  // namespace

struct SoakOptions {
  long seconds = 60;
  long threads = 8;
  long sampleSeconds = 5;
};

// False on a usage error (said on standard error).
bool ParseOptions(int argc, char** argv, SoakOptions* options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const long value = std::atol(argv[i + 1]);
    if (option == "--seconds") options->seconds = value;
    else if (option == "--threads") options->threads = value;
    else if (option == "--sample-seconds") options->sampleSeconds = value;
    else {
      std::fprintf(stderr, "usage: zu_soak [--seconds N] [--threads N] [--sample-seconds N]\n");
      return false;
    }
  }
  // A step of zero or less would keep SampleWhileRunning's loop from ever reaching its end.
  if (options->sampleSeconds < 1) options->sampleSeconds = 1;
  return true;
}

struct ResidentSamples {
  long first = 0;
  long max = 0;
};

// Prints the operations done and the resident size every sampleSeconds until `seconds` are over.
ResidentSamples SampleWhileRunning(const SoakOptions& options, Tally& tally) {
  std::printf("%8s %12s %10s\n", "second", "operations", "rss_kB");
  const auto start = std::chrono::steady_clock::now();
  ResidentSamples samples;
  samples.first = samples.max = ResidentKilobytes();
  for (long elapsed = 0; elapsed < options.seconds;) {
    // The last step is cut to fit: 12 seconds sampled every 5 give lines at 5, 10 and 12. Each
    // deadline counts from `start`, so the time spent printing does not add up.
    const long step = std::min(options.sampleSeconds, options.seconds - elapsed);
    std::this_thread::sleep_until(start + std::chrono::seconds(elapsed + step));  // sampling
    elapsed += step;
    uint64_t total = 0;
    {
      // Held for the sum only; host threads wait on this mutex in Add, so the printing is done
      // after it is released.
      std::lock_guard<std::mutex> hold(tally.mutex);
      for (const auto& entry : tally.operations) total += entry.second;
    }
    const long rss = ResidentKilobytes();
    samples.max = std::max(samples.max, rss);
    std::printf("%8ld %12llu %10ld\n", elapsed, static_cast<unsigned long long>(total), rss);
    std::fflush(stdout);
  }
  return samples;
}

// Reads the maps without the mutex, so call it only after the host threads are joined.
void PrintTally(const Tally& tally) {
  std::printf("operations:\n");
  for (const auto& [operation, count] : tally.operations) {
    std::printf("  %-20s %llu\n", operation.c_str(), static_cast<unsigned long long>(count));
  }
  std::printf("failures by code:\n");
  for (const auto& [what, count] : tally.failures) {
    std::printf("  %-32s %llu\n", what.c_str(), static_cast<unsigned long long>(count));
  }
}

int main(int argc, char** argv) {
  SoakOptions options;
  if (!ParseOptions(argc, argv, &options)) return 2;

  zu::testing::TempDir dir;
  // The files and the environment naming them are set up before the forks and before the expert
  // exists, since setenv must not run while other threads read the environment.
  const std::string system = dir.Write("system.yaml", kSystem);
  const std::string config = dir.Write("visaconf.ini", kConfig);
  const std::string cache = dir.File("rsrcid.xml");
  ::setenv("SIMVISA_SYSTEM", system.c_str(), 1);
  ::setenv("SIMVISA_CONFIG_INI", config.c_str(), 1);
  ::setenv("SIMVISA_FRAMEWORK_DIR", dir.path().c_str(), 1);
  ::setenv("SIMVISA_RSRCID_PATH", cache.c_str(), 1);
  zu::testing::WriteCacheFile(cache, {});

  // The writers start before the expert has threads of its own.
  const pid_t rewriter = Start(CacheRewriter, cache);
  // A fork copies only the calling thread, so a lock held by another one at that moment would stay
  // locked in the child for good.
  const pid_t editor = Start(ConfigEditor, config);

  IvqSysExpert2* expert = nullptr;
  if (createSysApiExpert(&expert) != S_OK) return 1;
  void* out = nullptr;
  expert->QueryInterface(IID_IvqSysExpertCreateDelete, &out);
  auto* createDelete = static_cast<IvqSysExpertCreateDelete*>(out);
  expert->QueryInterface(IID_IvqSysExpertPlugPlay, &out);
  auto* plugPlay = static_cast<IvqSysExpertPlugPlay*>(out);
  const HRESULT initialized = expert->Initialize();
  CountingChangeSink sink;
  plugPlay->SetChangeSink(&sink);

  Tally tally;
  std::atomic<bool> stop{false};
  std::vector<std::thread> hosts;
  for (long t = 0; t < options.threads; ++t) {
    // The threads use the expert without references of their own, so main keeps its references
    // until they are joined. std::thread copies its arguments, hence the reference wrappers: a
    // Tally, with its mutex, cannot be copied.
    hosts.emplace_back(HostThread, expert, createDelete, static_cast<unsigned>(t + 1),
                       std::cref(stop), std::ref(tally));
  }
  std::printf("soak: %ld s, %ld host threads, Initialize 0x%08X\n", options.seconds, options.threads,
              static_cast<unsigned>(initialized));
  const ResidentSamples rss = SampleWhileRunning(options, tally);
  stop = true;
  for (std::thread& host : hosts) host.join();
  uint64_t bad = Stop(rewriter, "cache rewriter") + Stop(editor, "configuration editor");

  // Taken back while the sink still exists and before its count is checked.
  plugPlay->SetChangeSink(nullptr);
  expert->Uninitialize();
  plugPlay->Release();
  createDelete->Release();
  // The two queried interfaces were released above, so this gives up main's last reference and 0
  // is expected.
  const uint32_t left = expert->Release();

  PrintTally(tally);
  // Both writers have ended and the expert is released, so the checks see the files' final state.
  const bool configOk = ConfigIntact(config);
  const bool cacheOk = CacheIntact(cache);
  std::printf("change notices: %llu\n", static_cast<unsigned long long>(sink.notices.load()));
  std::printf("rss_kB first %ld max %ld last %ld\n", rss.first, rss.max, ResidentKilobytes());
  std::printf("configuration file intact: %s\ncache file intact: %s\n", configOk ? "yes" : "NO",
              cacheOk ? "yes" : "NO");
  std::printf("expert references left after the last Release: %u, sink references: %u\n", left,
              sink.refs.load());
  // Failures in the tally and Initialize's result are only printed; they do not affect the status.
  return (configOk && cacheOk && left == 0 && sink.refs.load() == 1 && bad == 0) ? 0 : 1;
}
