// Resource identification cache file: any content opens without an exception (bad XML reads
// as an empty document), and a document written from what was read reads back the same.
#include <cstdio>
#include <fstream>
#include <string>

#include "foundation/testing/FileContents.h"
#include "foundation/testing/TempDir.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzTargets.h"
#include "rsrcidcache/RsrcIdCacheFile.h"

namespace zufuzz {
namespace {

// Created on the first call and kept until the process exits, so successive inputs share one
// directory.
const zu::testing::TempDir& Directory() {
  static const zu::testing::TempDir directory;
  return directory;
}

// Flattens a document into text so that two can be compared as strings. Quoting escapes quotes and
// newlines inside values, so different records cannot run together into equal text. Entries keep
// the order in which the containers yield them, so a changed order counts as a difference.
std::string Describe(const RsrcIdCacheFile& file) {
  std::string out;
  for (const auto& [name, resources] : file.Interfaces()) {
    if (resources.empty()) continue;  // not written
    out += "I " + Quoted(name) + ":";
    for (const std::string& resource : resources) out += " " + Quoted(resource);
    out += "\n";
  }
  for (const auto& [name, record] : file.Identifications()) {
    if (record.IsEmpty()) continue;  // not written
    out += "R " + Quoted(name) + " " + Quoted(record.manufacturer) + " " + Quoted(record.model) +
           " " + Quoted(record.serialNum) + " " + Quoted(record.firmwareRev) + "\n";
  }
  return out;
}

std::string Contents(const std::string& path) { return zu::testing::ReadFileOr(path, ""); }

}  // namespace

void CheckCacheFile(const uint8_t* data, size_t size) {
  const std::string input = Directory().Write("input.xml", std::string(
      reinterpret_cast<const char*>(data), size));
  const std::string output = Directory().File("output.xml");
  // The output name is the same for each input; a file left by the previous one could otherwise
  // pass for this one's result.
  std::remove(output.c_str());

  std::string before;
  {
    RsrcIdCacheFile read(input, false);
    // Taken before anything is written, as the reference for the comparison at the end.
    before = Describe(read);
    RsrcIdCacheFile written(output, true);
    for (const auto& [name, resources] : read.Interfaces()) {
      written.SetInterfaceResources(name, resources);
    }
    for (const auto& [name, record] : read.Identifications()) {
      written.SetIdentification(name, record);
    }
    written.Save();
    FUZZ_CHECK(!written.IsDirty(), "dirty after a save");
  }
  // A fresh object makes the comparison rest on what reached the disk, not on what the writer held
  // in memory.
  RsrcIdCacheFile reread(output, false);
  const std::string after = Describe(reread);
  FUZZ_CHECK(before == after, "document changed by a save:\n" + before + "--- became\n" + after +
                                  "--- written as " + Quoted(Contents(output)));
}

}  // namespace zufuzz
