// Memory: the resident memory that enumerating 1,000 items takes (the bags held, as a host
// holds them), and the heap bytes one property of a bag costs, beside a plain map of
// variants holding the same values.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "bench/ExpertRig.h"
#include "expert/objmodel/CvqDynamicPropertyBag.h"

namespace {

double ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024.0;
}

double PeakResidentKb() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss);
}

double HeapInUse() { return static_cast<double>(::mallinfo2().uordblks); }

constexpr size_t kItems = 1000;

std::unique_ptr<zubench::ExpertRig> rig;  // ended by main, before the VISA library's statics

void BM_MemoryEnumerate(benchmark::State& state) {
  for (auto _ : state) {
    rig = std::make_unique<zubench::ExpertRig>(kItems);
    {
      zubench::CountingItemSink warmUp;  // the stand-in library reads its description
      rig->expert()->EnumerateItems(&warmUp);
    }
    ::malloc_trim(0);
    const double before = ResidentKb();
    const double heapBefore = HeapInUse();
    zubench::CountingItemSink sink(true);
    rig->expert()->EnumerateItems(&sink);
    state.counters["items"] = static_cast<double>(sink.count());
    state.counters["rss_growth_kb"] = ResidentKb() - before;
    state.counters["heap_per_item_bytes"] =
        (HeapInUse() - heapBefore) / static_cast<double>(kItems);
    state.counters["peak_rss_kb"] = PeakResidentKb();
    sink.ReleaseAll();
  }
}

// Properties as the fills set them: mostly numbers and flags, a third texts.
template <class SetNumber, class SetText>
void FillProperties(size_t count, SetNumber setNumber, SetText setText) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t tag = 0x1000000u + static_cast<uint32_t>(i) * 0x1000u;
    if (i % 3 == 0) {
      setText(tag, L"PXI0::CHASSIS1::SLOT3");
    } else {
      setNumber(tag, static_cast<uint32_t>(i));
    }
  }
}

constexpr size_t kProperties = 3000;

void BM_MemoryBagProperty_Ours(benchmark::State& state) {
  for (auto _ : state) {
    CvqDynamicPropertyBag* bag = zu::objmodel::CreatePropertyBag();
    const double empty = HeapInUse();
    FillProperties(
        kProperties, [&](uint32_t tag, uint32_t v) { bag->SetULong(tag, v); },
        [&](uint32_t tag, const wchar_t* v) { bag->SetString(tag, v); });
    state.counters["bytes_per_property"] = (HeapInUse() - empty) / kProperties;
    bag->Release();
  }
}

void BM_MemoryBagProperty_Peer(benchmark::State& state) {
  for (auto _ : state) {
    using Value = std::variant<bool, int32_t, uint32_t, double, std::wstring>;
    const double before = HeapInUse();
    auto values = std::make_unique<std::map<uint32_t, Value>>();
    FillProperties(
        kProperties, [&](uint32_t tag, uint32_t v) { (*values)[tag] = v; },
        [&](uint32_t tag, const wchar_t* v) { (*values)[tag] = std::wstring(v); });
    state.counters["bytes_per_property"] = (HeapInUse() - before) / kProperties;
  }
}

// Enumeration first: the peak resident figure is the process's high-water mark.
BENCHMARK(BM_MemoryEnumerate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryBagProperty_Ours)->Iterations(1);
BENCHMARK(BM_MemoryBagProperty_Peer)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rig.reset();
  return 0;
}
