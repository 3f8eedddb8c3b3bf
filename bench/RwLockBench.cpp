// The driver's reader/writer lock beside std::shared_mutex: shared acquire and release with
// 1 to 8 threads, and how long a writer waits while readers keep coming.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "driver/ReaderWriterLock.h"

namespace {

zu::driver::ReaderWriterLock ourLock;
std::shared_mutex peerLock;

void BM_RwShared_Ours(benchmark::State& state) {
  for (auto _ : state) {
    ourLock.AcquireShared();
    ourLock.ReleaseShared();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RwShared_Peer(benchmark::State& state) {
  for (auto _ : state) {
    peerLock.lock_shared();
    peerLock.unlock_shared();
  }
  state.SetItemsProcessed(state.iterations());
}

// A little work inside and outside the lock, so that readers overlap and leave gaps.
inline void Work(int rounds) {
  for (int i = 0; i < rounds; ++i) benchmark::ClobberMemory();
}

// Four readers take the lock for a short while over and over. Each iteration lets them run
// for a moment, then times one writer's acquisition alone (manual time): the wait for the
// readers to leave, and with our lock for them to back off.
template <class SharedOn, class SharedOff, class ExclusiveOn, class ExclusiveOff>
void WriterUnderReaders(benchmark::State& state, SharedOn sharedOn, SharedOff sharedOff,
                        ExclusiveOn exclusiveOn, ExclusiveOff exclusiveOff) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        sharedOn();
        Work(200);
        sharedOff();
        Work(200);
      }
    });
  }
  for (auto _ : state) {
    Work(5000);  // the readers are back in
    const auto start = std::chrono::steady_clock::now();
    exclusiveOn();
    const auto held = std::chrono::steady_clock::now();
    exclusiveOff();
    state.SetIterationTime(std::chrono::duration<double>(held - start).count());
  }
  stop = true;
  for (std::thread& t : readers) t.join();
}

void BM_RwWriterWait_Ours(benchmark::State& state) {
  WriterUnderReaders(
      state, [] { ourLock.AcquireShared(); }, [] { ourLock.ReleaseShared(); },
      [] { ourLock.AcquireExclusive(); }, [] { ourLock.ReleaseExclusive(); });
}

void BM_RwWriterWait_Peer(benchmark::State& state) {
  WriterUnderReaders(
      state, [] { peerLock.lock_shared(); }, [] { peerLock.unlock_shared(); },
      [] { peerLock.lock(); }, [] { peerLock.unlock(); });
}

BENCHMARK(BM_RwShared_Ours)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_RwShared_Peer)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_RwWriterWait_Ours)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RwWriterWait_Peer)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
