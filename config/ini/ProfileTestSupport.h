// Test helpers for the INI engine: documents owned by unique_ptr, loading a text through
// a real file, and a readable dump of a document. Tests only.
#pragma once

#include <memory>
#include <string>

#include "config/ini/ProfileDocument.h"
#include "foundation/testing/TempDir.h"

namespace testsupport {

struct DocumentDeleter {
  void operator()(ProfileDocument* doc) const { ProfileDestroy(doc); }
};
using Document = std::unique_ptr<ProfileDocument, DocumentDeleter>;

inline Document NewDocument() { return Document(ProfileCreate()); }

// "[name]\nkey=value\n..." for every section and key in order.
inline std::string Dump(const ProfileDocument* doc) {
  std::string out;
  for (int32_t s = 1; s <= ProfileSectionCount(doc); ++s) {
    const char* name = nullptr;
    ProfileSectionNameAt(doc, s, &name);
    out += "[" + std::string(name) + "]\n";
    const char* key = nullptr;
    const char* value = nullptr;
    for (int32_t k = 1; ProfileKeyAt(doc, s, k, &key, &value); ++k) {
      out += std::string(key) + "=" + value + "\n";
    }
  }
  return out;
}

}  // namespace testsupport
