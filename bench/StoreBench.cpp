// The configuration store: opening a file and reading its resource table, and one alias
// change with the commit the driver makes after it (save, discard, refresh, table read),
// with and without the syncs to disk.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/BenchSupport.h"
#include "config/VisaConfigStore.h"

namespace {

void BM_StoreOpenRead(benchmark::State& state) {
  zubench::ScratchDir dir;
  const std::string path = dir.Write("visaconf.ini", zubench::VisaIniOfResources(state.range(0)));
  for (auto _ : state) {
    VisaConfigStore* store = nullptr;
    if (VisaConfigOpen(path.c_str(), &store, 1) != VISACFG_OK) {
      state.SkipWithError("open failed");
      break;
    }
    VisaConfigRsrcTable table{};
    VisaConfigGet(store, VISACFG_RSRC_TABLE, &table);
    benchmark::DoNotOptimize(table.entries);
    VisaConfigClose(store, 0, 1);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One alias change as the driver commits it: edit the table entry in place, write the table
// back, save safely, drop the document, load it again and read the table.
void AliasChangeLoop(benchmark::State& state, zubench::ScratchDir::Where where) {
  zubench::ScratchDir dir(where);
  const std::string path = dir.Write("visaconf.ini", zubench::VisaIniOfResources(state.range(0)));
  VisaConfigStore* store = nullptr;
  if (VisaConfigOpen(path.c_str(), &store, 1) != VISACFG_OK) throw std::runtime_error("open");
  VisaConfigRsrcTable table{};
  VisaConfigGet(store, VISACFG_RSRC_TABLE, &table);
  uint64_t round = 0;
  for (auto _ : state) {
    if (table.count == 0) {
      state.SkipWithError("empty table");
      break;
    }
    VisaConfigRsrcEntry& entry = table.entries[round % table.count];
    std::snprintf(entry.alias, sizeof entry.alias, "bench%llu",
                  static_cast<unsigned long long>(round++));
    int32_t code = VisaConfigSet(store, VISACFG_RSRC_TABLE, &table);
    if (code >= 0) code = VisaConfigSave(store, 1);
    VisaConfigDiscard(store);
    VisaConfigRefresh(store);
    table = {};
    VisaConfigGet(store, VISACFG_RSRC_TABLE, &table);
    if (code != VISACFG_OK) {
      state.SkipWithError("commit failed");
      break;
    }
  }
  VisaConfigClose(store, 0, 1);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// With the syncs, on the disk: what a user waits for.
void BM_StoreAliasCommitSynced(benchmark::State& state) {
  AliasChangeLoop(state, zubench::ScratchDir::kDisk);
}

// Without the syncs (fsync made a no-op), in memory: the plug-in's own share.
void BM_StoreAliasCommit(benchmark::State& state) {
  zu::dsc::os::ScopedSystemCalls noSync(zubench::NoSyncCalls());
  AliasChangeLoop(state, zubench::ScratchDir::kMemory);
}

#define STORE_SIZES RangeMultiplier(10)->Range(10, 1000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_StoreOpenRead)->STORE_SIZES;
BENCHMARK(BM_StoreAliasCommit)->STORE_SIZES;
BENCHMARK(BM_StoreAliasCommitSynced)->STORE_SIZES;

}  // namespace

BENCHMARK_MAIN();
