// Notice latency: from the maintainer's write of the cache file returning to the host's
// change sink receiving the notice, beside a bare inotify wake-up on the same kind of write
// and the cost of one read of the file. Each benchmark makes a fixed number of updates and
// reports the median and the 99th percentile in milliseconds.
#include <benchmark/benchmark.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/ExpertRig.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWarmUp = 20;
constexpr int kUpdates = 200;

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void Report(benchmark::State& state, const std::vector<double>& ms) {
  state.counters["median_ms"] = Percentile(ms, 0.5);
  state.counters["p99_ms"] = Percentile(ms, 0.99);
}

// Counts notices and remembers when the last one arrived.
class NoticeSink final : public ItemChangeSink {
 public:
  HRESULT QueryInterface(const IID&, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  HRESULT OnItemsChange(IvqSysExpert2*, int32_t, IvqSysEnumStringList*) override {
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> hold(mutex_);
    last_ = now;
    ++count_;
    arrived_.notify_all();
    return S_OK;
  }
  Clock::time_point WaitForCount(uint64_t count) {
    std::unique_lock<std::mutex> hold(mutex_);
    arrived_.wait(hold, [&] { return count_ >= count; });
    return last_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  uint64_t count_ = 0;
  Clock::time_point last_;
};

void BM_NoticeLatency_Ours(benchmark::State& state) {
  const size_t resources = state.range(0);
  for (auto _ : state) {
    zubench::ExpertRig rig(resources);
    NoticeSink sink;
    IvqSysExpertPlugPlay* plugPlay = nullptr;
    rig.expert()->QueryInterface(IID_IvqSysExpertPlugPlay, reinterpret_cast<void**>(&plugPlay));
    plugPlay->SetChangeSink(&sink);
    std::vector<double> latencies;
    // One read of the file at this size, the work an update cannot avoid, taken between the
    // updates so that it meets the same conditions on the machine.
    std::vector<double> reads;
    for (int i = 0; i < kWarmUp + kUpdates; ++i) {
      // Each write changes the firmware text of one resource: one notice.
      zubench::FillRackCacheFile(rig.rsrcIdPath(), resources, i % resources, i + 1);
      const Clock::time_point written = Clock::now();
      const Clock::time_point noticed = sink.WaitForCount(i + 1);
      if (i < kWarmUp) continue;
      latencies.push_back(Milliseconds(noticed - written));
      const Clock::time_point start = Clock::now();
      {
        RsrcIdCacheFile file(rig.rsrcIdPath(), false);
        benchmark::DoNotOptimize(file.Identifications().size());
      }
      reads.push_back(Milliseconds(Clock::now() - start));
    }
    plugPlay->SetChangeSink(nullptr);
    plugPlay->Release();
    Report(state, latencies);
    state.counters["read_ms"] = Percentile(reads, 0.5);
  }
}

// A thread blocked in read() on an inotify descriptor watching the directory; the writer
// rewrites a small file and closes it.
void BM_NoticeLatency_BareInotify(benchmark::State& state) {
  for (auto _ : state) {
    zubench::ScratchDir dir;
    const int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, dir.path().c_str(), IN_CLOSE_WRITE) < 0) {
      state.SkipWithError("inotify");
      break;
    }
    std::mutex mutex;
    std::condition_variable woke;
    uint64_t count = 0;
    Clock::time_point last;
    std::thread watcher([&] {
      alignas(struct inotify_event) char buffer[4096];
      for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        const Clock::time_point now = Clock::now();
        if (n <= 0) return;  // closed at the end
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer);
        std::lock_guard<std::mutex> hold(mutex);
        if (event->len > 0 && std::string(event->name) == "stop") return;
        last = now;
        ++count;
        woke.notify_all();
      }
    });
    const std::string path = dir.File("rsrcid.xml");
    std::vector<double> latencies;
    const std::string content(2048, 'x');
    for (int i = 0; i < kWarmUp + kUpdates; ++i) {
      const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (out < 0 || ::write(out, content.data(), content.size()) < 0) break;
      ::close(out);
      const Clock::time_point written = Clock::now();
      std::unique_lock<std::mutex> hold(mutex);
      woke.wait(hold, [&] { return count >= static_cast<uint64_t>(i + 1); });
      if (i >= kWarmUp) latencies.push_back(Milliseconds(last - written));
    }
    ::close(::open(dir.File("stop").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    watcher.join();
    ::close(fd);
    Report(state, latencies);
  }
}

BENCHMARK(BM_NoticeLatency_Ours)->Arg(10)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoticeLatency_BareInotify)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
