// Helpers shared by the benchmark programs: generated inputs, scratch directories and a
// system-call table whose syncs do nothing (to tell the cost of durability apart).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "foundation/os/SystemCalls.h"
#include "foundation/testing/TempDir.h"

namespace zubench {

inline std::string ReadWholeFile(const std::string& path) { return zu::testing::ReadFile(path); }

// Writes through a temporary name and a rename, as a program replacing a file would.
inline void ReplaceFile(const std::string& path, const std::string& content) {
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + temporary);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    throw std::runtime_error("cannot rename onto " + path);
  }
}

// The real calls, except that fsync returns at once.
inline const zu::dsc::os::SystemCalls& NoSyncCalls() {
  static const zu::dsc::os::SystemCalls calls = [] {
    zu::dsc::os::SystemCalls c = zu::dsc::os::RealSystemCalls();
    c.fsync = [](int) { return 0; };
    return c;
  }();
  return calls;
}

// A VISA configuration file laid out as the VISA library and the plug-in write it: the
// settings sections, then resource sections of network, serial-over-Ethernet and GPIB-VXI
// resources in turn, and an alias for every second resource; it ends when it holds `keys`
// keys or `resources` resources, whichever comes first.
inline std::string VisaIni(size_t keys, size_t resources) {
  std::string settings = "[GPIB-CONFIG]\nDisableIbListen=0\n";
  size_t count = 1;
  for (int board = 0; board < 100; ++board) {
    settings += "Board" + std::to_string(board) + "=1\n";
    ++count;
  }
  settings +=
      "AllBoardsEnabled=1\n\n[GPIB-VXI-CONFIG]\nDisableAutoFind=0\nStartDebug=0\n"
      "RetryAfterFailure=1\n\n[VISA-CONFIG]\nAlwaysRefresh=1\nMinAsyncCount=1024\n"
      "ShowRegisteredDevOnly=1\n\n";
  count += 7;
  std::string tcpip, enet, vxi, aliases;
  size_t nTcpip = 0, nEnet = 0, nVxi = 0, nAliases = 0, resource = 0;
  while (count < keys && resource < resources) {
    std::string name;
    switch (resource % 3) {
      case 0: {
        std::string n = std::to_string(nTcpip++);
        name = "TCPIP0::10." + std::to_string(resource / 65536 % 256) + "." +
               std::to_string(resource / 256 % 256) + "." + std::to_string(resource % 256) +
               "::inst0::INSTR";
        tcpip += "Name" + n + "=\"" + name + "\"\nEnabled" + n + "=1\nStatic" + n + "=1\n";
        count += 3;
        break;
      }
      case 1: {
        std::string n = std::to_string(nEnet++);
        name = "ASRL" + std::to_string(100 + resource) + "::INSTR";
        enet += "Name" + n + "=\"" + name + "\"\nEnabled" + n + "=1\nStatic" + n + "=0\nBaudRate" +
                n + "=9600\nDataBits" + n + "=8\nParity" + n + "=0\nStopBits" + n +
                "=10\nFlowCtrl" + n + "=0\n";
        count += 8;
        break;
      }
      default: {
        std::string n = std::to_string(nVxi++);
        name = "GPIB-VXI0::" + std::to_string(resource % 256) +
               "::" + std::to_string(resource / 256) + "::INSTR";
        vxi += "Name" + n + "=\"" + name + "\"\nEnabled" + n + "=1\nStatic" + n + "=1\nAddress" +
               n + "=" + std::to_string(resource % 256) + "\n";
        count += 4;
        break;
      }
    }
    if (resource % 2 == 0 && count < keys) {
      aliases += "Alias" + std::to_string(nAliases++) + "=\"'dev" + std::to_string(resource) +
                 "','" + name + "'\"\n";
      ++count;
    }
    ++resource;
  }
  return settings + "[GPIB-VXI-RSRC-ALIAS]\nNumOfResources=" + std::to_string(nVxi) + "\n" + vxi +
         "\n[TCPIP-RSRCS]\nSynchronizeAllSocket=0\nSynchronizeAllVxi11=0\nNumOfResources=" +
         std::to_string(nTcpip) + "\n" + tcpip +
         "\n[ASRL-ENET-RSRCS]\nNumOfResources=" + std::to_string(nEnet) + "\n" + enet +
         "\n[ALIASES]\nNumAliases=" + std::to_string(nAliases) + "\n" + aliases + "\n";
}

inline std::string VisaIniOfKeys(size_t keys) { return VisaIni(keys, SIZE_MAX); }
inline std::string VisaIniOfResources(size_t resources) { return VisaIni(SIZE_MAX, resources); }

// A scratch directory removed with its contents at the end: in memory (tmpfs) when the
// machine has /dev/shm, so that figures show the code and not the disk; on the disk when
// the syncs are what is measured.
class ScratchDir : public zu::testing::TempDir {
 public:
  enum Where { kMemory, kDisk };
  explicit ScratchDir(Where where = kMemory)
      : TempDir(where == kMemory ? TempDir::Where::kMemory : TempDir::Where::kTemporaryFiles) {}
  std::string Write(const std::string& name, const std::string& content) const {
    ReplaceFile(File(name), content);
    return File(name);
  }
};

}  // namespace zubench
