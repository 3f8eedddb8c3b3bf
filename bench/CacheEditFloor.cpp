// The floor under a maintainer's edit of the resource identification cache file: pugixml
// parses the whole file in place, one record's attributes are replaced, and the document is
// written to a file beside it, synced and renamed over the old one. No locking and no format
// rules: the least any reader-editor of the whole file does.
//
//   bench_cache_edit_floor FILE RESOURCE MANUFACTURER
// Exit status 0 done, 1 a failure (said on stderr).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <pugixml.hpp>
#include <string>

namespace {

int Fail(const std::string& what) {
  std::fprintf(stderr, "bench_cache_edit_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  return 1;
}

// Sets the record's manufacturer, adding the record when the file has none for it.
void EditRecord(pugi::xml_document& doc, const char* resource, const char* manufacturer) {
  pugi::xml_node identification = doc.child("Root").child("Identification");
  pugi::xml_node record = identification.find_child_by_attribute("Resource", "Name", resource);
  if (!record) {
    record = identification.append_child("Resource");
    record.append_attribute("Name") = resource;
  }
  pugi::xml_attribute attribute = record.attribute("Manufacturer");
  if (!attribute) attribute = record.append_attribute("Manufacturer");
  attribute = manufacturer;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_cache_edit_floor FILE RESOURCE MANUFACTURER\n");
    return 2;
  }
  const std::string path = argv[1];
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_file(path.c_str(), pugi::parse_default);
  if (!parsed) {
    std::fprintf(stderr, "bench_cache_edit_floor: %s: %s\n", path.c_str(), parsed.description());
    return 1;
  }
  EditRecord(doc, argv[2], argv[3]);
  const std::string temporary = path + ".floor";
  if (!doc.save_file(temporary.c_str(), "   ")) return Fail("write " + temporary);
  const int fd = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail("open " + temporary);
  const bool synced = fsync(fd) == 0;
  close(fd);
  if (!synced) return Fail("fsync " + temporary);
  if (rename(temporary.c_str(), path.c_str()) != 0) return Fail("rename " + temporary);
  return 0;
}
