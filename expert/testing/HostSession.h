// HostSession: what an end-to-end test of the plug-in sets up before it plays the host: a
// temporary directory with a stand-in VISA system description, a VISA configuration file
// and a resource identification cache file, the stand-in library pointed at them, and a
// probe that tells when a cache has been asked to stop. Test support only (header-only).
//
// REQUIRES: one session at a time (the stand-in library reads process-wide variables);
// create it before any expert and destroy it after the last one.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <vector>

#include "expert/testing/CacheFileWriter.h"
#include "expert/testing/HostObjects.h"
#include "foundation/testing/StandInSystem.h"
#include "foundation/testing/TempDir.h"
#include "rsrcidcache/testing/CacheThreadProbe.h"

namespace zu::testing {

// A small rack: a GPIB instrument with an alias, a USB scope, a serial port that takes two
// rates, and a LAN instrument; all simulated, nothing leaves the machine.
inline constexpr char kSessionSystem[] = R"(interfaces: [GPIB0, ASRL4]
resources:
  GPIB0::5::INSTR: {}
  USB0::0x1AB1::0x0588::DS1ZA1234::INSTR:
    attributes:
      VI_ATTR_MANF_NAME: Rigolo
      VI_ATTR_MODEL_NAME: DS1054Z
      VI_ATTR_USB_SERIAL_NUM: DS1ZA1234
  ASRL4::INSTR:
    accepts:
      VI_ATTR_ASRL_BAUD: [9600, 19200]
  TCPIP0::192.168.10.20::inst0::INSTR:
    attributes:
      VI_ATTR_TCPIP_ADDR: 192.168.10.20
      VI_ATTR_TCPIP_HOSTNAME: dmm.lab
)";

inline constexpr char kSessionConfig[] = R"([ALIASES]
NumAliases = 1
Alias0 = "'dmm','GPIB0::5::INSTR'"
)";

// The cache as its maintainer left it: the GPIB bus seen with one more instrument than VISA
// lists now, and the scope's identification under another spelling of its name.
inline CacheContent SessionCache() {
  CacheContent cache;
  cache.interfaces["GPIB0"] = {"GPIB0::5::INSTR", "GPIB0::22::INSTR"};
  cache.interfaces["USB0"] = {"usb0::0x1ab1::0x0588::ds1za1234::0::instr"};
  cache.identifications["GPIB0::5::INSTR"] = {"Keysite", "34401A", "MY4711", "2.1"};
  cache.identifications["usb0::0x1ab1::0x0588::ds1za1234::0::instr"] = {"Rigolo Inc", "DS1054Z",
                                                                     "DS1ZA1234", "00.04.05"};
  return cache;
}

class HostSession {
 public:
  HostSession()
      : systemPath(dir.Write("system.yaml", kSessionSystem)),
        configPath(dir.Write("visaconf.ini", kSessionConfig)),
        cachePath(dir.File("rsrcid.xml")),
        probe(dir.path()),
        standIn_({systemPath, configPath, dir.File("framework"), cachePath}) {
    ::mkdir(dir.File("framework").c_str(), 0755);
    ::mkdir(dir.File("framework/passports.d").c_str(), 0755);
    WriteCacheFile(cachePath, SessionCache());
  }
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // The notices `sink` received that are not about markers, once the cache thread has handled
  // every earlier write: writes `cache` with a new marker resource and waits until the sink
  // hears of it, since the thread takes the file's versions in order. Markers are listed
  // under an interface of their own, "MARK0::n::INSTR", and stay in `cache`.
  std::vector<Notice> SettledNotices(RecordingChangeSink& sink, CacheContent& cache) {
    const std::string marker = "MARK0::" + std::to_string(++markers_) + "::INSTR";
    cache.interfaces["MARK0"] = {marker};
    WriteCacheFile(cachePath, cache);
    sink.WaitForName(kItemsAdded, std::wstring(marker.begin(), marker.end()));
    std::vector<Notice> settled;
    for (Notice notice : sink.Notices()) {
      std::vector<std::wstring> names;
      for (const std::wstring& name : notice.names) {
        if (name.rfind(L"MARK0::", 0) != 0) names.push_back(name);
      }
      if (names.empty()) continue;
      notice.names = std::move(names);
      settled.push_back(std::move(notice));
    }
    return settled;
  }

  TempDir dir;
  const std::string systemPath;
  const std::string configPath;
  const std::string cachePath;
  CacheThreadProbe probe;

 private:
  ScopedStandInSystem standIn_;  // after the paths it names
  int markers_ = 0;
};

}  // namespace zu::testing
