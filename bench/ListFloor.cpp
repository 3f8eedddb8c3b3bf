// The floor under a whole `visasys list`: the VISA calls the expert makes to initialise and
// list, recorded once and replayed straight into the stand-in library in a process of their
// own, so that bench/list-scale can time the two processes side by side.
//
//   bench_list_floor rack DIR N     writes a rack of N instruments (system.yaml, visaconf.ini,
//                                   rsrcid.xml, each identified in the cache) into DIR
//   bench_list_floor record TRACE   initialises the expert and lists once (the SIMVISA_*
//                                   variables name the rack), saving the VISA calls to TRACE
//   bench_list_floor replay TRACE   makes those calls again, and nothing else
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench/ExpertRig.h"
#include "bench/VisaTrace.h"

namespace {

// A rack of USB instruments (two in three) and GPIB instruments at secondary addresses, in
// flow style, with makers and models only: the listing benchmark's names run out of PXI
// chassis and GPIB boards before 100,000, and the stand-in library reads no description
// over 16 MiB.
std::string RackName(size_t i) {
  if (i % 3 != 2) {
    return "USB0::0x1AB1::0x" + std::to_string(1000 + i % 9000) + "::SN" + std::to_string(i) +
           "::INSTR";
  }
  const size_t n = i / 3;
  return "GPIB" + std::to_string(n / 930) + "::" + std::to_string(1 + n % 930 / 31) +
         "::" + std::to_string(n % 31) + "::INSTR";
}

std::string CompactRackDescription(size_t resources) {
  std::string yaml = "resources:\n";
  for (size_t i = 0; i < resources; ++i) {
    yaml += "  " + RackName(i) + ": ";
    if (i % 3 == 2) {
      yaml += "{}\n";
    } else {
      yaml += "{attributes: {VI_ATTR_MANF_NAME: Maker " + std::to_string(i % 17) +
              ", VI_ATTR_MODEL_NAME: DS-" + std::to_string(1000 + i % 300) + "}}\n";
    }
  }
  return yaml;
}

void WriteRack(const std::string& dir, size_t resources) {
  std::ofstream(dir + "/system.yaml") << CompactRackDescription(resources);
  std::ofstream(dir + "/visaconf.ini") << zubench::kRackConfiguration;
  // Every instrument identified in the cache file, as in the listing benchmark.
  RsrcIdCacheFile file(dir + "/rsrcid.xml", true);
  for (size_t i = 0; i < resources; ++i) {
    const std::string name = RackName(i);
    file.AddInterfaceResource(name.substr(0, name.find("::")), name);
    file.SetIdentification(name, zubench::CacheIdentificationOf(i, 0));
  }
  file.Save();
}

size_t RecordListing(const std::string& path) {
  zubench::VisaTrace trace;
  size_t listed = 0;
  {
    zubench::VisaTrace::Recording recording(trace);
    IvqSysExpert2* expert = nullptr;
    if (createSysApiExpert(&expert) != S_OK) throw std::runtime_error("createSysApiExpert");
    if (expert->Initialize() == S_OK) {
      zubench::CountingItemSink sink;
      if (expert->EnumerateItems(&sink) == S_OK) listed = sink.count();
      expert->Uninitialize();
    }
    expert->Release();
  }
  std::ofstream out(path);
  trace.Save(out);
  return listed;
}

size_t ReplayListing(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  zubench::VisaTrace trace;
  return trace.ReplayFrom(in);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "rack" && argc == 4) {
      WriteRack(argv[2], std::stoul(argv[3]));
    } else if (mode == "record" && argc == 3) {
      std::printf("%zu items\n", RecordListing(argv[2]));
    } else if (mode == "replay" && argc == 3) {
      const size_t differing = ReplayListing(argv[2]);
      if (differing != 0) {
        std::fprintf(stderr, "bench_list_floor: %zu calls answered differently\n", differing);
        return 1;
      }
    } else {
      std::fprintf(stderr, "usage: bench_list_floor rack DIR N | record TRACE | replay TRACE\n");
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_list_floor: %s\n", e.what());
    return 1;
  }
  return 0;
}
