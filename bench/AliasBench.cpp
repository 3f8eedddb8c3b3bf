// Listing resources known only by their aliases: the VISA configuration file holds
// `aliases` alias records for resources that no resource section lists and the rack does not
// have, beside a rack a tenth that size. EnumerateItemNames and EnumerateItems through the
// expert, and the stand-in VISA library's own cost for the very calls they made, replayed.
//
// Every alias-only item costs the library a name parse and an alias look-up, so these runs
// show at once whether either walks all the aliases.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

#include "bench/ExpertRig.h"
#include "bench/VisaTrace.h"

namespace {

// An instrument that only an alias names: TCP/IP instruments, GPIB instruments on boards that
// do not exist, and USB instruments, in turn.
std::string AliasOnlyResourceName(size_t i) {
  const size_t n = i / 3;
  switch (i % 3) {
    case 0:
      return "TCPIP0::10.20." + std::to_string(n / 256 % 256) + "." + std::to_string(n % 256) +
             "::inst0::INSTR";
    case 1:
      return "GPIB" + std::to_string(2 + n / 930) + "::" + std::to_string(1 + n % 30) +
             "::" + std::to_string(n / 30 % 31) + "::INSTR";
    default:
      return "USB0::0x2A8D::0x1301::AO" + std::to_string(n) + "::INSTR";
  }
}

std::string AliasOnlyConfiguration(size_t aliases) {
  std::string text = "[VISA-CONFIG]\nAlwaysRefresh=1\n\n[ALIASES]\nNumAliases=" +
                     std::to_string(aliases) + "\n";
  for (size_t i = 0; i < aliases; ++i) {
    text += "Alias" + std::to_string(i) + "=\"'Alias-Only-" + std::to_string(i) + "','" +
            AliasOnlyResourceName(i) + "'\"\n";
  }
  return text;
}

size_t RackFor(size_t aliases) { return aliases / 10; }

size_t NamesOnce(IvqSysExpert2* expert) {
  IvqSysEnumStringList* names = nullptr;
  if (FAILED(expert->EnumerateItemNames(&names)) || names == nullptr) {
    throw std::runtime_error("EnumerateItemNames");
  }
  size_t count = 0;
  CzuBStr name;
  uint32_t fetched = 0;
  while (names->Next(1, &name, &fetched) == S_OK && fetched == 1) {
    ++count;
    name = CzuBStr();
  }
  names->Release();
  return count;
}

size_t ItemsOnce(IvqSysExpert2* expert) {
  zubench::CountingItemSink sink;
  if (expert->EnumerateItems(&sink) != S_OK) throw std::runtime_error("EnumerateItems");
  return sink.count();
}

// One rig per size, kept across the benchmark's repeated invocations; the traces are
// recorded after a first untimed run of each operation.
struct Setup {
  size_t aliases = 0;
  std::unique_ptr<zubench::ExpertRig> rig;
  std::unique_ptr<zubench::VisaTrace> namesTrace;
  std::unique_ptr<zubench::VisaTrace> itemsTrace;
};

// Ended by main before the process exits: the VISA library's own state is gone by the time
// static objects are destroyed.
std::unique_ptr<Setup> current;

template <typename Operation>
std::unique_ptr<zubench::VisaTrace> Record(Operation operation) {
  auto trace = std::make_unique<zubench::VisaTrace>();
  zubench::VisaTrace::Recording recording(*trace);
  operation();
  return trace;
}

Setup& SetupFor(size_t aliases) {
  if (current && current->aliases == aliases) return *current;
  current.reset();
  auto setup = std::make_unique<Setup>();
  setup->aliases = aliases;
  setup->rig =
      std::make_unique<zubench::ExpertRig>(RackFor(aliases), AliasOnlyConfiguration(aliases));
  IvqSysExpert2* expert = setup->rig->expert();
  const size_t expected = RackFor(aliases) + aliases;
  // The names also hold the cache file's spelling of a rack resource where it differs from
  // the library's (a USB name without its interface number): at least one name per item.
  if (NamesOnce(expert) < expected) throw std::runtime_error("names missing");
  if (ItemsOnce(expert) != expected) throw std::runtime_error("items missing");
  setup->namesTrace = Record([&] { NamesOnce(expert); });
  setup->itemsTrace = Record([&] { ItemsOnce(expert); });
  current = std::move(setup);
  return *current;
}

void BM_AliasOnlyNames_Ours(benchmark::State& state) {
  Setup& setup = SetupFor(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(NamesOnce(setup.rig->expert()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AliasOnlyItems_Ours(benchmark::State& state) {
  Setup& setup = SetupFor(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ItemsOnce(setup.rig->expert()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ReplayEach(benchmark::State& state, zubench::VisaTrace& trace) {
  for (auto _ : state) {
    if (trace.Replay() != 0) {
      state.SkipWithError("replay answered differently");
      break;
    }
  }
  state.counters["calls"] = static_cast<double>(trace.size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AliasOnlyNames_Floor(benchmark::State& state) {
  ReplayEach(state, *SetupFor(state.range(0)).namesTrace);
}

void BM_AliasOnlyItems_Floor(benchmark::State& state) {
  ReplayEach(state, *SetupFor(state.range(0)).itemsTrace);
}

#define ALIAS_SIZES Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_AliasOnlyNames_Ours)->ALIAS_SIZES;
BENCHMARK(BM_AliasOnlyNames_Floor)->ALIAS_SIZES;
BENCHMARK(BM_AliasOnlyItems_Ours)->ALIAS_SIZES;
BENCHMARK(BM_AliasOnlyItems_Floor)->ALIAS_SIZES;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  current.reset();
  return 0;
}
