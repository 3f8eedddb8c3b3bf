// Listing resources through the expert (EnumerateItems, and GetItem of every resource) beside the
// stand-in VISA library's own cost for the very calls the fills made, replayed directly.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bench/ExpertRig.h"
#include "bench/VisaTrace.h"
#include "expert/objmodel/CvqDynamicPropertyBag.h"

namespace {

// One rig per size, kept across the benchmark's repeated invocations; the traces are
// recorded once, after a first untimed run has warmed everything up.
struct Setup {
  std::unique_ptr<zubench::ExpertRig> rig;
  std::vector<std::wstring> names;
  std::unique_ptr<zubench::VisaTrace> enumerateTrace;
  std::unique_ptr<zubench::VisaTrace> getItemTrace;
};

size_t EnumerateOnce(IvqSysExpert2* expert) {
  zubench::CountingItemSink sink;
  if (expert->EnumerateItems(&sink) != S_OK) throw std::runtime_error("EnumerateItems");
  return sink.count();
}

void GetEveryItem(IvqSysExpert2* expert, const std::vector<std::wstring>& names) {
  for (const std::wstring& name : names) {
    IvqSysPropertyBag4* bag = nullptr;
    if (expert->GetItem(name.c_str(), &bag) != S_OK) throw std::runtime_error("GetItem");
    bag->Release();
  }
}

// Ended by main before the process exits: the VISA library's own state is gone by the time
// static objects are destroyed.
std::unique_ptr<Setup> current;

Setup& SetupFor(size_t resources) {
  if (!current) current = std::make_unique<Setup>();
  Setup& setup = *current;
  if (!setup.rig || setup.rig->resources() != resources) {
    setup = Setup{};
    setup.rig = std::make_unique<zubench::ExpertRig>(resources);
    setup.names = setup.rig->WideNames();
    IvqSysExpert2* expert = setup.rig->expert();
    if (EnumerateOnce(expert) != resources) throw std::runtime_error("items missing");
    GetEveryItem(expert, setup.names);
    setup.enumerateTrace = std::make_unique<zubench::VisaTrace>();
    {
      zubench::VisaTrace::Recording recording(*setup.enumerateTrace);
      EnumerateOnce(expert);
    }
    setup.getItemTrace = std::make_unique<zubench::VisaTrace>();
    {
      zubench::VisaTrace::Recording recording(*setup.getItemTrace);
      GetEveryItem(expert, setup.names);
    }
  }
  return setup;
}

void BM_ListingEnumerate_Ours(benchmark::State& state) {
  Setup& setup = SetupFor(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(EnumerateOnce(setup.rig->expert()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ListingEnumerate_Floor(benchmark::State& state) {
  Setup& setup = SetupFor(state.range(0));
  for (auto _ : state) {
    if (setup.enumerateTrace->Replay() != 0) {
      state.SkipWithError("replay answered differently");
      break;
    }
  }
  state.counters["calls"] = static_cast<double>(setup.enumerateTrace->size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ListingGetItem_Ours(benchmark::State& state) {
  Setup& setup = SetupFor(state.range(0));
  for (auto _ : state) GetEveryItem(setup.rig->expert(), setup.names);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ListingGetItem_Floor(benchmark::State& state) {
  Setup& setup = SetupFor(state.range(0));
  for (auto _ : state) {
    if (setup.getItemTrace->Replay() != 0) {
      state.SkipWithError("replay answered differently");
      break;
    }
  }
  state.counters["calls"] = static_cast<double>(setup.getItemTrace->size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// What one item's bag costs the plug-in: made, filled with 24 properties as a fill sets
// them (numbers, flags and texts), and released.
void BM_ListingBagFill(benchmark::State& state) {
  for (auto _ : state) {
    CvqDynamicPropertyBag* bag = zu::objmodel::CreatePropertyBag();
    for (uint32_t i = 0; i < 24; ++i) {
      const uint32_t tag = 0x1001000u + ((i * 7u) % 24u) * 0x1000u;
      if (i % 3 == 0) {
        bag->SetString(tag, L"USB0::0x1AB1::0x0588::SN1::INSTR");
      } else if (i % 3 == 1) {
        bag->SetULong(tag, i);
      } else {
        bag->SetBool(tag, 1);
      }
    }
    bag->Release();
  }
}

#define LISTING_SIZES RangeMultiplier(10)->Range(10, 1000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ListingEnumerate_Ours)->LISTING_SIZES;
BENCHMARK(BM_ListingEnumerate_Floor)->LISTING_SIZES;
BENCHMARK(BM_ListingGetItem_Ours)->LISTING_SIZES;
BENCHMARK(BM_ListingGetItem_Floor)->LISTING_SIZES;
BENCHMARK(BM_ListingBagFill);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  current.reset();
  return 0;
}
