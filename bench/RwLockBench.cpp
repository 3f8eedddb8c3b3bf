// The driver's reader/writer lock beside std::shared_mutex: shared acquire and release with
// 1 to 8 threads, and how long a writer waits while readers keep coming.
#include <benchmark/benchmark.h>

#include <atomic>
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

// Four readers hold the lock for a short while over and over; each iteration is one
// writer's acquire and release.
template <class Lock, class SharedOn, class SharedOff>
void WriterUnderReaders(benchmark::State& state, Lock& lock, SharedOn on, SharedOff off) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        on(lock);
        Work(200);
        off(lock);
        Work(200);
      }
    });
  }
  for (auto _ : state) {
    lock.Exclusive();
    lock.Unexclusive();
  }
  stop = true;
  for (std::thread& t : readers) t.join();
}

struct OurAdapter {
  void Exclusive() { ourLock.AcquireExclusive(); }
  void Unexclusive() { ourLock.ReleaseExclusive(); }
};
struct PeerAdapter {
  void Exclusive() { peerLock.lock(); }
  void Unexclusive() { peerLock.unlock(); }
};

void BM_RwWriterWait_Ours(benchmark::State& state) {
  OurAdapter a;
  WriterUnderReaders(
      state, a, [](OurAdapter&) { ourLock.AcquireShared(); },
      [](OurAdapter&) { ourLock.ReleaseShared(); });
}

void BM_RwWriterWait_Peer(benchmark::State& state) {
  PeerAdapter a;
  WriterUnderReaders(
      state, a, [](PeerAdapter&) { peerLock.lock_shared(); },
      [](PeerAdapter&) { peerLock.unlock_shared(); });
}

BENCHMARK(BM_RwShared_Ours)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_RwShared_Peer)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_RwWriterWait_Ours)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RwWriterWait_Peer)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
