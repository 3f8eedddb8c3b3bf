// The INI engine beside inih (parsed into a map, so both end with the values held) and
// SimpleIni (load and save; its case-sensitive flavour, as names compare exactly in the
// VISA file), on generated VISA configuration files.
#include <SimpleIni.h>
#include <benchmark/benchmark.h>
#include <ini.h>

#include <map>
#include <string>

#include "bench/BenchSupport.h"
#include "config/ini/ProfileDocument.h"

namespace {

constexpr uint32_t kSafeSave = 0x02;  // temporary file, sync, rename: what the store uses

struct Input {
  zubench::ScratchDir dir;
  std::string path;
  explicit Input(size_t keys, zubench::ScratchDir::Where where = zubench::ScratchDir::kMemory)
      : dir(where), path(dir.Write("visaconf.ini", zubench::VisaIniOfKeys(keys))) {}
};

ProfileDocument* LoadOurs(const std::string& path) {
  ProfileDocument* doc = ProfileCreate();
  ProfileSetCaseSensitive(doc, 1);
  if (ProfileLoad(doc, path.c_str()) != 0) throw std::runtime_error("load failed");
  return doc;
}

void BM_IniLoad_Ours(benchmark::State& state) {
  Input input(state.range(0));
  for (auto _ : state) {
    ProfileDocument* doc = LoadOurs(input.path);
    benchmark::DoNotOptimize(doc);
    ProfileDestroy(doc);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// inih hands over each key; a map keyed by section and name keeps them, as its own
// C++ wrapper does.
int CollectKey(void* user, const char* section, const char* name, const char* value) {
  auto& values = *static_cast<std::map<std::string, std::string>*>(user);
  std::string key(section);
  key += '=';
  key += name;
  values[std::move(key)] = value;
  return 1;
}

void BM_IniLoad_Inih(benchmark::State& state) {
  Input input(state.range(0));
  for (auto _ : state) {
    std::map<std::string, std::string> values;
    if (ini_parse(input.path.c_str(), CollectKey, &values) != 0) {
      state.SkipWithError("inih failed");
      break;
    }
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_IniLoad_SimpleIni(benchmark::State& state) {
  Input input(state.range(0));
  for (auto _ : state) {
    CSimpleIniCaseA ini(false, false, false);
    if (ini.LoadFile(input.path.c_str()) < 0) {
      state.SkipWithError("SimpleIni failed");
      break;
    }
    benchmark::DoNotOptimize(&ini);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Save as the configuration store does (temporary file and rename, line limit 384), with
// the syncs made no-ops: the figure compared with SimpleIni, which does not sync.
void BM_IniSave_Ours(benchmark::State& state) {
  Input input(state.range(0));
  ProfileDocument* doc = LoadOurs(input.path);
  ProfileSetWriteOptions(doc, 384, 0, kSafeSave);
  const std::string out = input.dir.File("saved.ini");
  zu::dsc::os::ScopedSystemCalls noSync(zubench::NoSyncCalls());
  for (auto _ : state) {
    if (ProfileSave(doc, out.c_str()) != 0) {
      state.SkipWithError("save failed");
      break;
    }
  }
  ProfileDestroy(doc);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same save with its syncs to disk (file and directory): reported, not compared.
void BM_IniSaveSynced_Ours(benchmark::State& state) {
  Input input(state.range(0), zubench::ScratchDir::kDisk);
  ProfileDocument* doc = LoadOurs(input.path);
  ProfileSetWriteOptions(doc, 384, 0, kSafeSave);
  const std::string out = input.dir.File("saved.ini");
  for (auto _ : state) {
    if (ProfileSave(doc, out.c_str()) != 0) {
      state.SkipWithError("save failed");
      break;
    }
  }
  ProfileDestroy(doc);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_IniSave_SimpleIni(benchmark::State& state) {
  Input input(state.range(0));
  CSimpleIniCaseA ini(false, false, false);
  if (ini.LoadFile(input.path.c_str()) < 0) throw std::runtime_error("SimpleIni load failed");
  const std::string out = input.dir.File("saved.ini");
  for (auto _ : state) {
    if (ini.SaveFile(out.c_str(), false) < 0) {
      state.SkipWithError("SimpleIni save failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

#define INI_SIZES RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_IniLoad_Ours)->INI_SIZES;
BENCHMARK(BM_IniLoad_Inih)->INI_SIZES;
BENCHMARK(BM_IniLoad_SimpleIni)->INI_SIZES;
BENCHMARK(BM_IniSave_Ours)->INI_SIZES;
BENCHMARK(BM_IniSave_SimpleIni)->INI_SIZES;
BENCHMARK(BM_IniSaveSynced_Ours)->INI_SIZES;

}  // namespace

BENCHMARK_MAIN();
