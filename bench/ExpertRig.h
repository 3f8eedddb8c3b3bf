// An expert loaded and initialised as a host does, over the stand-in VISA library with a
// generated rack: `resources` simulated instruments (USB, PXI and GPIB in turn), each also
// listed and identified in the resource identification cache file.
//
// The stand-in library finds its files through environment variables; set them before any
// other thread calls it (one rig at a time per process).
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/CacheFileInput.h"
#include "zuvisa/Expert.h"
#include "zuvisa/InterfaceIds.h"
#include "zuvisa/PluginEntry.h"

namespace zubench {

inline std::string RackResourceName(size_t i) {
  switch (i % 3) {
    case 0:
      return "USB0::0x1AB1::0x" + std::to_string(1000 + i % 9000) + "::SN" + std::to_string(i) +
             "::INSTR";
    case 1:
      return "PXI0::CHASSIS" + std::to_string(1 + i / 3 / 17) + "::SLOT" +
             std::to_string(2 + i / 3 % 17) + "::INSTR";
    default:
      return "GPIB" + std::to_string(i / 3 / 30) + "::" + std::to_string(1 + i / 3 % 30) +
             "::INSTR";
  }
}

inline std::string RackInterfaceOf(size_t i) {
  const std::string name = RackResourceName(i);
  return name.substr(0, name.find("::"));
}

inline std::string RackDescription(size_t resources) {
  std::string yaml = "resources:\n";
  for (size_t i = 0; i < resources; ++i) {
    yaml += "  " + RackResourceName(i) + ":\n";
    if (i % 3 == 2) {
      yaml += "    {}\n";
      continue;
    }
    yaml += "    attributes:\n      VI_ATTR_MANF_NAME: Maker " + std::to_string(i % 17) +
            "\n      VI_ATTR_MODEL_NAME: DS-" + std::to_string(1000 + i % 300) + "\n";
    if (i % 3 == 1) {
      yaml +=
          "      VI_ATTR_MANF_ID: 0x1AB1\n      VI_ATTR_MODEL_CODE: 0x0588\n"
          "      VI_ATTR_PXI_BUS_NUM: 4\n      VI_ATTR_PXI_DEV_NUM: 0\n"
          "      VI_ATTR_PXI_FUNC_NUM: 0\n      VI_ATTR_PXI_SLOT_LWIDTH: 4\n"
          "      VI_ATTR_PXI_MAX_LWIDTH: 4\n      0x3FFF0200: true\n";
    } else {
      yaml += "      VI_ATTR_4882_COMPLIANT: VI_TRUE\n";
    }
  }
  return yaml;
}

// The cache file of the rack; resource `touched` carries `revision` in its firmware text.
inline void FillRackCacheFile(const std::string& path, size_t resources, size_t touched = 0,
                              size_t revision = 0) {
  RsrcIdCacheFile file(path, true);
  for (size_t i = 0; i < resources; ++i) {
    file.AddInterfaceResource(RackInterfaceOf(i), RackResourceName(i));
    file.SetIdentification(RackResourceName(i),
                           CacheIdentificationOf(i, i == touched ? revision : 0));
  }
  file.Save();
}

inline const char kRackConfiguration[] = "[VISA-CONFIG]\nAlwaysRefresh=1\n";

class ExpertRig {
 public:
  // `configuration` is the text of the VISA configuration file.
  explicit ExpertRig(size_t resources, const std::string& configuration = kRackConfiguration)
      : resources_(resources) {
    ::setenv("SIMVISA_SYSTEM", dir_.Write("system.yaml", RackDescription(resources)).c_str(), 1);
    ::setenv("SIMVISA_CONFIG_INI", dir_.Write("visaconf.ini", configuration).c_str(), 1);
    ::setenv("SIMVISA_FRAMEWORK_DIR", dir_.path().c_str(), 1);
    rsrcIdPath_ = dir_.File("rsrcid.xml");
    ::setenv("SIMVISA_RSRCID_PATH", rsrcIdPath_.c_str(), 1);
    FillRackCacheFile(rsrcIdPath_, resources);
    if (createSysApiExpert(&expert_) != S_OK) throw std::runtime_error("createSysApiExpert");
    if (expert_->Initialize() != S_OK) {
      expert_->Release();
      throw std::runtime_error("Initialize failed");
    }
  }
  ~ExpertRig() {
    expert_->Uninitialize();
    expert_->Release();
  }
  ExpertRig(const ExpertRig&) = delete;
  ExpertRig& operator=(const ExpertRig&) = delete;

  IvqSysExpert2* expert() const { return expert_; }
  const std::string& rsrcIdPath() const { return rsrcIdPath_; }
  size_t resources() const { return resources_; }
  std::vector<std::wstring> WideNames() const {
    std::vector<std::wstring> names;
    for (size_t i = 0; i < resources_; ++i) {
      const std::string n = RackResourceName(i);
      names.emplace_back(n.begin(), n.end());
    }
    return names;
  }

 private:
  size_t resources_;
  ScratchDir dir_;
  std::string rsrcIdPath_;
  IvqSysExpert2* expert_ = nullptr;
};

// An item sink that counts the bags and, when asked, keeps them (one reference each).
class CountingItemSink final : public ItemSink {
 public:
  explicit CountingItemSink(bool keep = false) : keep_(keep) {}
  ~CountingItemSink() { ReleaseAll(); }
  HRESULT QueryInterface(const IID&, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 2; }  // lives on the stack
  uint32_t Release() override { return 1; }
  HRESULT AddItem(IvqSysPropertyBag4* item) override {
    ++count_;
    if (keep_) {
      item->AddRef();
      kept_.push_back(item);
    }
    return S_OK;
  }
  size_t count() const { return count_; }
  void ReleaseAll() {
    for (IvqSysPropertyBag4* bag : kept_) bag->Release();
    kept_.clear();
  }

 private:
  bool keep_;
  size_t count_ = 0;
  std::vector<IvqSysPropertyBag4*> kept_;
};

}  // namespace zubench
