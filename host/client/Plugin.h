// Loading the plug-in the way the host framework does: dlopen, createSysApiExpert, Initialize,
// and the expert's interfaces by QueryInterface. Shutdown in the reverse order.
//
// One Expert per process run; used from the main thread, while the plug-in may call the host's
// sinks from its own threads.
#pragma once

#include <memory>
#include <string>

#include "host/client/ComPtr.h"
#include "kit/PluginLibrary.h"
#include "zuvisa/Expert.h"

namespace visasys {

// What a user should hear once about the stand-in VISA library's rack description: that
// SIMVISA_SYSTEM names no file (the stand-in then finds no simulated instrument at all, and
// says nothing, since a description may come later); "" when the variable is unset or the
// file is there.
std::string StandInSystemWarning();

class Expert {
 public:
  // Loads `path` and initialises its expert. Throws HostError (kExitPlugin) naming the step
  // that failed: the library cannot be loaded, has no entry point, the entry point fails, or
  // the expert does not initialise.
  static std::unique_ptr<Expert> Load(const std::string& path);
  // Uninitialize, release every interface, then unload the library.
  ~Expert();
  Expert(const Expert&) = delete;
  Expert& operator=(const Expert&) = delete;

  const std::string& path() const { return path_; }
  IvqSysExpert2* primary() const { return primary_.get(); }
  // The secondary interfaces; throw HostError (kExitRefused) when the expert lacks one.
  IvqSysExpertCreateDelete* createDelete();
  IvqSysExpertPlugPlay* plugPlay();
  IvqSysExpertImportExport* importExport();
  // The VISA configuration file the expert edits, as the VISA library the plug-in is linked
  // with reports it (visaConfigIniPath); empty when the library has no such function or it
  // fails.
  std::string ConfigFilePath() const;
  // The canonical form of a resource name or alias as that VISA library expands it
  // (viParseRsrcEx: "gpib0::5::instr" and "dmm" give "GPIB0::5::INSTR"); empty when the
  // library lacks the function or does not parse the name.
  std::string CanonicalName(const std::string& name) const;

 private:
  Expert() = default;
  // A path the VISA library reports through one of its location functions; empty when it
  // lacks the function or the call fails.
  std::string LocationPath(const char* function) const;
  // For an expert that did not start: the configuration and cache files the library names,
  // whether they are there, and the variables through which the stand-in library is told them.
  std::string StartFilesDetail() const;

  std::string path_;
  std::unique_ptr<kit::PluginLibrary> library_;  // null only while Load has not loaded it yet
  ComPtr<IvqSysExpert2> primary_;
  ComPtr<IvqSysExpertCreateDelete> createDelete_;
  ComPtr<IvqSysExpertPlugPlay> plugPlay_;
  ComPtr<IvqSysExpertImportExport> importExport_;
  bool initialised_ = false;
};

}  // namespace visasys
