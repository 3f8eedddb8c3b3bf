// The C-style surface of the INI engine: argument checks, the result codes, and the one
// place where std::bad_alloc becomes PROFILE_E_NO_MEMORY.
#include "config/ini/ProfileDocument.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "config/ini/internal/ProfileFileIo.h"
#include "config/ini/internal/ProfileModel.h"
#include "config/ini/internal/ProfileText.h"

using profile::kNotFound;
using profile::ProfileKey;
using profile::ProfileSection;

namespace {

template <class Operation>
int32_t Guarded(Operation&& operation) {
  try {
    return operation();
  } catch (...) {  // only allocation failures are thrown inside the engine
    return PROFILE_E_NO_MEMORY;
  }
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// Names that would read back as something else are refused.
bool IsWritableSectionName(std::string_view name) {
  return !name.empty() && !HasLineBreak(name) && name.find(']') == std::string_view::npos;
}

bool IsWritableKeyName(std::string_view name) {
  return !name.empty() && !HasLineBreak(name) && name.find_first_of("=:") == std::string_view::npos &&
         name[0] != ';' && name[0] != '[';
}

const ProfileKey* Lookup(const ProfileDocument* doc, const char* section, const char* key) {
  if (doc == nullptr || section == nullptr || key == nullptr) return nullptr;
  return doc->FindKey(section, key);
}

// A value that getters report: present and not only white space.
const ProfileKey* LookupValue(const ProfileDocument* doc, const char* section, const char* key) {
  const ProfileKey* k = Lookup(doc, section, key);
  if (k == nullptr || profile::Trim(k->value).empty()) return nullptr;
  return k;
}

int32_t StoreValue(ProfileDocument* doc, const char* section, const char* key, std::string value,
                   char quote) {
  if (doc == nullptr) return PROFILE_E_INVALID;
  if (section == nullptr || key == nullptr) return PROFILE_E_BAD_NAME;
  std::string_view sectionName = profile::Trim(section);
  std::string_view keyName = profile::Trim(key);
  if (!IsWritableSectionName(sectionName) || !IsWritableKeyName(keyName)) {
    return PROFILE_E_BAD_NAME;
  }
  return Guarded([&]() -> int32_t {
    size_t s = doc->FindSection(sectionName);
    ProfileKey fresh;
    fresh.name.assign(keyName);
    fresh.value.swap(value);
    fresh.quote = quote;
    if (s != kNotFound) {
      // With mergeDuplicates an existing key keeps its position and takes the new value.
      if (doc->mergeDuplicates) {
        doc->MergeOrAppendKey(s, std::move(fresh));
      } else {
        doc->AppendKey(s, std::move(fresh));
      }
      return PROFILE_DONE;
    }
    std::string normalised = doc->Normalise(sectionName);
    s = doc->AppendSection(std::string(sectionName), -1);
    try {
      doc->AppendKey(s, std::move(fresh));
    } catch (...) {
      doc->DropLastSection(normalised);
      throw;
    }
    return PROFILE_DONE;
  });
}

}  // namespace

ProfileDocument* ProfileCreate() { return new (std::nothrow) ProfileDocument(); }

void ProfileDestroy(ProfileDocument* doc) { delete doc; }

int32_t ProfileSetWriteOptions(ProfileDocument* doc, int32_t maxLineLength, int32_t breakChar,
                               uint32_t options) {
  if (doc == nullptr) return PROFILE_E_INVALID;
  if (breakChar < 0 || breakChar >= 128) return PROFILE_E_NOT_INT;
  doc->maxLineLength = maxLineLength;
  doc->breakChar = breakChar;
  doc->options = options;
  return PROFILE_DONE;
}

int32_t ProfileSetCaseSensitive(ProfileDocument* doc, int32_t flag) {
  if (doc == nullptr) return PROFILE_E_INVALID;
  int32_t previous = doc->caseSensitive;
  int32_t next = flag ? 1 : 0;
  if (next == previous) return previous;
  doc->caseSensitive = next;
  int32_t r = Guarded([&] {
    doc->RebuildAllIndexes();
    return previous;
  });
  if (r == PROFILE_E_NO_MEMORY) doc->caseSensitive = previous;
  return r;
}

int32_t ProfileSetMergeDuplicates(ProfileDocument* doc, int32_t flag) {
  if (doc == nullptr) return PROFILE_E_INVALID;
  int32_t previous = doc->mergeDuplicates;
  doc->mergeDuplicates = flag ? 1 : 0;
  return previous;
}

int32_t ProfileLoad(ProfileDocument* doc, const char* path) {
  if (doc == nullptr) return PROFILE_E_INVALID;
  return Guarded([&] { return profile::LoadDocument(*doc, path); });
}

int32_t ProfileSave(ProfileDocument* doc, const char* path) {
  if (doc == nullptr) return PROFILE_E_INVALID;
  return Guarded([&] { return profile::SaveDocument(*doc, path); });
}

int32_t ProfileSaveOver(ProfileDocument* doc, const char* path, const ProfileFileStamp* expected,
                        int32_t* renamed) {
  if (renamed != nullptr) *renamed = 0;
  if (doc == nullptr) return PROFILE_E_INVALID;
  return Guarded([&] { return profile::SaveDocumentOver(*doc, path, expected, renamed); });
}

int32_t ProfileGetFileStamp(const ProfileDocument* doc, ProfileFileStamp* stamp) {
  if (stamp == nullptr) return PROFILE_E_INVALID;
  *stamp = ProfileFileStamp{};
  if (doc == nullptr || !doc->fileStamp.exists) return 0;
  *stamp = doc->fileStamp;
  return PROFILE_DONE;
}

int32_t ProfileSectionExists(const ProfileDocument* doc, const char* section) {
  if (doc == nullptr || section == nullptr) return 0;
  return Guarded([&] { return doc->FindSection(section) != kNotFound ? 1 : 0; });
}

int32_t ProfileKeyCount(const ProfileDocument* doc, const char* section) {
  if (doc == nullptr || section == nullptr) return 0;
  return Guarded([&] {
    size_t s = doc->FindSection(section);
    return s == kNotFound ? 0 : static_cast<int32_t>(doc->sections[s].keys.size());
  });
}

int32_t ProfileRemoveSection(ProfileDocument* doc, const char* section) {
  if (doc == nullptr || section == nullptr) return 0;
  return Guarded([&] {
    size_t s = doc->FindSection(section);
    if (s == kNotFound) return 0;
    doc->EraseSection(s);
    return 1;
  });
}

int32_t ProfileRemoveKey(ProfileDocument* doc, const char* section, const char* key) {
  if (doc == nullptr || section == nullptr || key == nullptr) return 0;
  return Guarded([&] {
    size_t s = doc->FindSection(section);
    if (s == kNotFound) return 0;
    size_t k = doc->FindKey(doc->sections[s], key);
    if (k == kNotFound) return 0;
    doc->EraseKey(s, k);
    return 1;
  });
}

int32_t ProfileSectionCount(const ProfileDocument* doc) {
  return doc == nullptr ? 0 : static_cast<int32_t>(doc->sections.size());
}

int32_t ProfileSectionNameAt(const ProfileDocument* doc, int32_t position, const char** name) {
  if (doc == nullptr || name == nullptr || position < 1 ||
      static_cast<size_t>(position) > doc->sections.size()) {
    return 0;
  }
  *name = doc->sections[static_cast<size_t>(position) - 1].name.c_str();
  return 1;
}

int32_t ProfileKeyAt(const ProfileDocument* doc, int32_t sectionPosition, int32_t position,
                     const char** key, const char** value) {
  if (doc == nullptr || sectionPosition < 1 || position < 1 ||
      static_cast<size_t>(sectionPosition) > doc->sections.size()) {
    return 0;
  }
  const ProfileSection& s = doc->sections[static_cast<size_t>(sectionPosition) - 1];
  if (static_cast<size_t>(position) > s.keys.size()) return 0;
  const ProfileKey& k = s.keys[static_cast<size_t>(position) - 1];
  if (key) *key = k.name.c_str();
  if (value) *value = k.value.c_str();
  return 1;
}

int32_t ProfileGetText(const ProfileDocument* doc, const char* section, const char* key,
                       const char** out) {
  if (out == nullptr) return PROFILE_E_INVALID;
  return Guarded([&] {
    const ProfileKey* k = LookupValue(doc, section, key);
    if (k == nullptr) return 0;
    *out = k->value.c_str();
    return 1;
  });
}

int32_t ProfileGetTextCopy(const ProfileDocument* doc, const char* section, const char* key,
                           char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return PROFILE_E_INVALID;
  buffer[0] = '\0';
  return Guarded([&] {
    const ProfileKey* k = LookupValue(doc, section, key);
    if (k == nullptr) return 0;
    size_t n = std::min(k->value.size(), size - 1);
    std::memcpy(buffer, k->value.data(), n);
    buffer[n] = '\0';
    return 1;
  });
}

int32_t ProfileGetTextUnescaped(ProfileDocument* doc, const char* section, const char* key,
                                const char** out) {
  if (out == nullptr) return PROFILE_E_INVALID;
  return Guarded([&] {
    const ProfileKey* k = LookupValue(doc, section, key);
    if (k == nullptr) return 0;
    std::string text = profile::UnescapeText(k->value);
    doc->scratch.swap(text);
    // Keep the buffer near what is needed: one huge value must not pin memory for good.
    if (doc->scratch.capacity() > std::max<size_t>(doc->scratch.size(), 256) + 1024) {
      doc->scratch.shrink_to_fit();
    }
    *out = doc->scratch.c_str();
    return 1;
  });
}

int32_t ProfileGetBool(const ProfileDocument* doc, const char* section, const char* key,
                       int32_t* out) {
  if (out == nullptr) return PROFILE_E_INVALID;
  return Guarded([&] {
    const ProfileKey* k = LookupValue(doc, section, key);
    if (k == nullptr) return 0;
    return profile::ParseBool(k->value, out) ? 1 : PROFILE_E_NOT_BOOL;
  });
}

int32_t ProfileGetUnsigned(const ProfileDocument* doc, const char* section, const char* key,
                           uint32_t* out) {
  if (out == nullptr) return PROFILE_E_INVALID;
  return Guarded([&] {
    const ProfileKey* k = LookupValue(doc, section, key);
    if (k == nullptr) return 0;
    return profile::ParseUnsigned(k->value, out) ? 1 : PROFILE_E_NOT_UNSIGNED;
  });
}

int32_t ProfileGetInt(const ProfileDocument* doc, const char* section, const char* key,
                      int32_t* out) {
  if (out == nullptr) return PROFILE_E_INVALID;
  return Guarded([&] {
    const ProfileKey* k = LookupValue(doc, section, key);
    if (k == nullptr) return 0;
    return profile::ParseInt(k->value, out) ? 1 : PROFILE_E_NOT_INT;
  });
}

int32_t ProfileGetDouble(const ProfileDocument* doc, const char* section, const char* key,
                         double* out) {
  if (out == nullptr) return PROFILE_E_INVALID;
  return Guarded([&] {
    const ProfileKey* k = LookupValue(doc, section, key);
    if (k == nullptr) return 0;
    return profile::ParseDouble(k->value, out) ? 1 : PROFILE_E_NOT_DOUBLE;
  });
}

int32_t ProfileSetText(ProfileDocument* doc, const char* section, const char* key,
                       const char* value, int32_t quote, int32_t escape) {
  if (value == nullptr) return PROFILE_E_INVALID;
  if (!escape && HasLineBreak(value)) return PROFILE_E_BAD_NAME;
  std::string stored;
  int32_t r = Guarded([&] {
    stored = escape ? profile::EscapeText(value) : std::string(value);
    return PROFILE_OK;
  });
  if (r != PROFILE_OK) return r;
  return StoreValue(doc, section, key, std::move(stored), quote ? '"' : 0);
}

int32_t ProfileSetBool(ProfileDocument* doc, const char* section, const char* key,
                       int32_t value) {
  return ProfileSetText(doc, section, key, value ? "True" : "False", 0, 0);
}

int32_t ProfileSetUnsigned(ProfileDocument* doc, const char* section, const char* key,
                           uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", value);
  return ProfileSetText(doc, section, key, text, 0, 0);
}

int32_t ProfileSetInt(ProfileDocument* doc, const char* section, const char* key,
                      int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return ProfileSetText(doc, section, key, text, 0, 0);
}

int32_t ProfileSetDouble(ProfileDocument* doc, const char* section, const char* key,
                         double value) {
  std::string text;
  int32_t r = Guarded([&] {
    text = profile::FormatDouble(value);
    return PROFILE_OK;
  });
  if (r != PROFILE_OK) return r;
  return ProfileSetText(doc, section, key, text.c_str(), 0, 0);
}
