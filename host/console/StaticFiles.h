// The console's page: a fixed set of files compiled into visasys from web/ at build time.
// A request path is only ever compared with this table; nothing is read from the disk.
#pragma once

#include <cstddef>
#include <string_view>

namespace visasys::serve {

struct StaticFile {
  const char* path;         // request path, e.g. "/console.js"
  const char* contentType;  // with charset
  const unsigned char* data;
  size_t size;
};

// The file served at exactly `path`, or null.
const StaticFile* FindStaticFile(std::string_view path);

}  // namespace visasys::serve
