// Reading and writing the document's fields, and the engine's results in store terms.
#include "config/internal/StoreFields.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "config/ini/internal/ProfileModel.h"

namespace visacfg {

// Any engine result other than PROFILE_DONE clears *out and returns false, so text left from an
// earlier read cannot pass for this key's value. ReadUnsigned and ReadInt differ: on failure they
// leave *out as it was. Running out of memory is thrown, so it is not mistaken for a missing key.
bool ReadText(ProfileDocument* doc, const char* section, const std::string& key,
              std::string* out) {
  const char* value = nullptr;
  int32_t r = ProfileGetTextUnescaped(doc, section, key.c_str(), &value);
  if (r == PROFILE_E_NO_MEMORY) throw std::bad_alloc();
  if (r != PROFILE_DONE) {
    // Present but blank reads as empty, like a missing key.
    out->clear();
    return false;
  }
  out->assign(value);
  return true;
}

bool ReadUnsigned(ProfileDocument* doc, const char* section, const std::string& key,
                  uint32_t* out) {
  uint32_t value = 0;
  // The engine writes to a local, so *out changes only on success and a caller can preload a
  // default, as PresentKeys does with a count of 0.
  if (ProfileGetUnsigned(doc, section, key.c_str(), &value) != PROFILE_DONE) return false;
  *out = value;
  return true;
}

bool ReadInt(ProfileDocument* doc, const char* section, const std::string& key,
             int32_t* out) {
  int32_t value = 0;
  if (ProfileGetInt(doc, section, key.c_str(), &value) != PROFILE_DONE) return false;
  *out = value;
  return true;
}

namespace {
// Turns engine results of the Write helpers into exceptions. The memory case is tested first so
// that it surfaces as std::bad_alloc; the other negative results all become
// VISACFG_E_BAD_ARGUMENT, and zero or positive results pass.
void Check(int32_t profileResult) {
  if (profileResult == PROFILE_E_NO_MEMORY) throw std::bad_alloc();
  if (profileResult < 0) throw StoreError{VISACFG_E_BAD_ARGUMENT};
}
}  // namespace

void WriteText(ProfileDocument* doc, const char* section, const std::string& key,
               std::string_view value) {
  // A string_view need not end in a NUL, while the engine takes a C string; the copy supplies the
  // terminator.
  std::string text(value);
  Check(ProfileSetText(doc, section, key.c_str(), text.c_str(), 1, 1));
}

void WriteUnsigned(ProfileDocument* doc, const char* section, const std::string& key,
                   uint32_t value) {
  Check(ProfileSetUnsigned(doc, section, key.c_str(), value));
}

void WriteInt(ProfileDocument* doc, const char* section, const std::string& key,
              int32_t value) {
  Check(ProfileSetInt(doc, section, key.c_str(), value));
}

void RemoveSectionEverywhere(ProfileDocument* doc, const char* section) {
  // A file may repeat a header; every copy goes.
  while (ProfileRemoveSection(doc, section) == PROFILE_DONE) {
  }
}

std::string IndexedKey(const char* base, uint32_t index) {
  // Called once per numbered key of big sections: no printf, one allocation at most.
  char digits[10];
  // Digits are stored from the end backwards, since division yields the lowest one first: 305
  // stores 5, 0, 3 and leaves `at` on the 3. Ten places are enough for the largest uint32_t,
  // 4294967295.
  char* at = digits + sizeof digits;
  // The test comes after the body so that index 0 still yields one digit, "0".
  do {
    *--at = static_cast<char>('0' + index % 10);
    index /= 10;
  } while (index != 0);
  const size_t baseLength = std::strlen(base);
  const size_t digitCount = static_cast<size_t>(digits + sizeof digits - at);
  std::string key;
  key.reserve(baseLength + digitCount);
  key.append(base, baseLength).append(at, digitCount);
  return key;
}

std::vector<PresentKey> PresentKeys(ProfileDocument* doc, const char* section,
                                    const char* countKey, const char* prefix) {
  std::vector<PresentKey> present;
  uint32_t count = 0;
  ReadUnsigned(doc, section, countKey, &count);
  size_t s = doc->FindSection(section);
  // A missing or unreadable count is still 0 here, so the result is empty even when numbered keys
  // exist.
  if (count == 0 || s == profile::kNotFound) return present;
  const profile::ProfileSection& sec = doc->sections[s];
  // The smaller of the two numbers sets the work. With 7 keys, a count of 3 takes three probes,
  // while a count of 4,000,000,000 takes one pass over the 7 keys below. Both ways give ascending
  // indexes, each once.
  if (count <= sec.keys.size()) {
    // Cheap case: probe each index once.
    for (uint32_t n = 0; n < count; ++n) {
      const size_t k = doc->FindKey(sec, IndexedKey(prefix, n));
      if (k != profile::kNotFound) present.push_back(PresentKey{n, k});
    }
    return present;
  }
  std::vector<uint32_t> indexes;
  // The count exceeds the keys there are: collect the indexes that exist instead.
  const size_t prefixLength = std::strlen(prefix);
  std::vector<bool> seen;
  for (const profile::ProfileKey& key : sec.keys) {
    std::string_view name(key.name);
    // A name equal to the prefix alone carries no index, so it is dropped together with names that
    // start differently.
    if (name.size() <= prefixLength || name.compare(0, prefixLength, prefix) != 0) continue;
    std::string_view digits = name.substr(prefixLength);
    // IndexedKey writes no leading zeros, so "Name03" is not the key of index 3 and is skipped,
    // while "Name0" is kept. The limit of ten digits also keeps n far from overflowing its 64
    // bits.
    if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) continue;
    uint64_t n = 0;
    bool numeric = true;
    for (char c : digits) {
      if (c < '0' || c > '9') {
        numeric = false;
        break;
      }
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    // As count is a uint32_t, passing this test also guarantees that the narrowing cast below
    // loses nothing.
    if (!numeric || n >= count) continue;
    indexes.push_back(static_cast<uint32_t>(n));
  }
  // Keys may stand in any order in the file and may repeat: indexes 2, 0, 2 become 0, 2.
  // std::unique drops only neighbouring duplicates, so the sort has to come first.
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  present.reserve(indexes.size());
  for (uint32_t n : indexes) {
    // The position comes from FindKey, not from the scan above, so a repeated key resolves to the
    // same copy as in the cheap case.
    present.push_back(PresentKey{n, doc->FindKey(sec, IndexedKey(prefix, n))});
  }
  return present;
}

std::vector<uint32_t> PresentIndexes(ProfileDocument* doc, const char* section,
                                     const char* countKey, const char* prefix) {
  const std::vector<PresentKey> present = PresentKeys(doc, section, countKey, prefix);
  std::vector<uint32_t> indexes;
  indexes.reserve(present.size());
  for (const PresentKey& key : present) indexes.push_back(key.index);
  return indexes;
}

// Success is PROFILE_OK alone; a result that is neither that nor PROFILE_E_ACCESS, even a positive
// one, counts as a failed save.
int32_t SaveResult(int32_t profileResult) {
  if (profileResult == PROFILE_OK) return VISACFG_OK;
  if (profileResult == PROFILE_E_ACCESS) return VISACFG_E_NOT_WRITABLE;
  return VISACFG_E_SAVE_FAILED;
}

void PrepareForSave(ProfileDocument* doc, bool safe) {
  // Sync in both modes: an embedded target may lose power right after the save.
  uint32_t options = PROFILE_OPT_SYNC | (safe ? PROFILE_OPT_DQUOTES_SAFE_SAVE : 0u);
  ProfileSetWriteOptions(doc, 384, 0, options);
}

}  // namespace visacfg
