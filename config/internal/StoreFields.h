// The fields of the store's document: typed reads and writes of one key, indexed keys, the
// indexes present under a count, fixed fields of the caller's records, and the engine's
// results in store terms. Internal to the config layer; knows nothing of the store itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/VisaConfigStore.h"
#include "config/ini/ProfileDocument.h"

namespace visacfg {

struct DocumentDeleter {
  void operator()(ProfileDocument* doc) const { ProfileDestroy(doc); }
};
using DocumentPtr = std::unique_ptr<ProfileDocument, DocumentDeleter>;

// Thrown inside the store when an engine call fails; turned into a result at the edge.
struct StoreError {
  int32_t code;
};

// Reading helpers. A missing key leaves the output as it was.
bool ReadText(ProfileDocument* doc, const char* section, const std::string& key,
              std::string* out);
bool ReadUnsigned(ProfileDocument* doc, const char* section, const std::string& key,
                  uint32_t* out);
bool ReadInt(ProfileDocument* doc, const char* section, const std::string& key,
             int32_t* out);

// Writing helpers; throw StoreError on an engine failure. Texts are quoted and escaped.
void WriteText(ProfileDocument* doc, const char* section, const std::string& key,
               std::string_view value);
void WriteUnsigned(ProfileDocument* doc, const char* section, const std::string& key,
                   uint32_t value);
void WriteInt(ProfileDocument* doc, const char* section, const std::string& key,
              int32_t value);
void RemoveSectionEverywhere(ProfileDocument* doc, const char* section);

// "Name" + 3 -> "Name3".
std::string IndexedKey(const char* base, uint32_t index);

// The indexes N (ascending, each once) below the value of `countKey` for which
// `prefix`N exists in `section`. Costs time in the section's size, not in the count
// the file claims, so a bogus count of four billion cannot stall the reader.
std::vector<uint32_t> PresentIndexes(ProfileDocument* doc, const char* section,
                                     const char* countKey, const char* prefix);

// PresentIndexes with, for each index, the position of its key in the first section of that
// name (the one the getters read), for a caller that reads many of them.
struct PresentKey {
  uint32_t index;
  size_t position;
};
std::vector<PresentKey> PresentKeys(ProfileDocument* doc, const char* section,
                                    const char* countKey, const char* prefix);

// Copies text into a fixed field; false (field emptied) when it does not fit.
template <size_t N>
bool CopyField(std::string_view text, char (&field)[N]) {
  if (text.size() >= N) {
    field[0] = '\0';
    return false;
  }
  text.copy(field, text.size());
  field[text.size()] = '\0';
  return true;
}

// The text of a fixed field handed in by a caller; false when it is not terminated.
template <size_t N>
bool FieldText(const char (&field)[N], std::string_view* text) {
  size_t length = 0;
  while (length < N && field[length] != '\0') ++length;
  if (length == N) return false;
  *text = std::string_view(field, length);
  return true;
}

// Engine save result -> store result.
int32_t SaveResult(int32_t profileResult);
// Write settings of every save the store makes.
void PrepareForSave(ProfileDocument* doc, bool safe);

}  // namespace visacfg
