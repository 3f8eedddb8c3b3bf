// Reading the resource identification cache file beside the floor under it, Boost's bare
// read_xml of the same file (our reader is built on it), and pugixml's parse of it.
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <pugixml.hpp>
#include <sstream>
#include <string>

#include "bench/BenchSupport.h"
#include "bench/CacheFileInput.h"
#include "rsrcidcache/RsrcIdCacheFile.h"

namespace {

// The file is written once, before the timed loop; each pass builds and destroys a fresh reader,
// so opening, parsing and teardown all count.
void BM_CacheRead_Ours(benchmark::State& state) {
  zubench::ScratchDir dir;
  const std::string path = zubench::WriteCacheFile(dir, state.range(0));
  for (auto _ : state) {
    RsrcIdCacheFile file(path, false);
    benchmark::DoNotOptimize(file.Identifications().size());
  }
  // Items are resources, not passes: 50 passes over a 1000-resource file report 50,000 items.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CacheRead_ReadXml(benchmark::State& state) {
  zubench::ScratchDir dir;
  const std::string path = zubench::WriteCacheFile(dir, state.range(0));
  for (auto _ : state) {
    // Reading the bytes stays inside the loop because the reader above also starts from a path.
    std::istringstream in(zubench::ReadWholeFile(path));
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(in, tree, 0);
    benchmark::DoNotOptimize(tree.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CacheRead_Pugixml(benchmark::State& state) {
  zubench::ScratchDir dir;
  const std::string path = zubench::WriteCacheFile(dir, state.range(0));
  for (auto _ : state) {
    const std::string bytes = zubench::ReadWholeFile(path);
    pugi::xml_document doc;
    // load_buffer parses a private copy of the const bytes, so that copy is timed too; after
    // SkipWithError the loop must be left by hand.
    if (!doc.load_buffer(bytes.data(), bytes.size())) {
      state.SkipWithError("pugixml failed");
      break;
    }
    benchmark::DoNotOptimize(doc.first_child());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Expands to sizes 100, 1000 and 10000, the same for each reader so that their rows compare.
#define CACHE_SIZES RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_CacheRead_Ours)->CACHE_SIZES;
BENCHMARK(BM_CacheRead_ReadXml)->CACHE_SIZES;
BENCHMARK(BM_CacheRead_Pugixml)->CACHE_SIZES;

}  // namespace

BENCHMARK_MAIN();
