/*
 * Keeps sections and keys in insertion order and answers name lookups through hash maps of
 * positions. Names are normalised both when indexed and when sought, so a change of caseSensitive
 * needs the indexes rebuilt before the next lookup. An append extends a vector and its map
 * together and undoes the first half if the second runs out of memory. Erasing shifts later
 * positions, so the map is derived anew. Positions passed in are not range-checked.
 */
#include "config/ini/internal/ProfileModel.h"

#include "rules/CaseRules.h"

namespace profile {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Scans back from the end: in "Path Line0002" the digits start at 9 and the marker at 4, so *base
// becomes "Path" and the result is 2. *base is written only on a match and views name's own bytes.
uint32_t PieceNumber(std::string_view name, std::string_view* base, bool anyCase) {
  static constexpr std::string_view kMarker = " Line";
  // The digits are the name's last bytes, so the last marker followed only by digits is
  // the one right before its trailing digits.
  size_t digitsAt = name.size();
  while (digitsAt > 0 && name[digitsAt - 1] >= '0' && name[digitsAt - 1] <= '9') --digitsAt;
  // With fewer than five bytes before the digits, the subtraction below would wrap.
  if (digitsAt == name.size() || digitsAt < kMarker.size()) return 0;
  const size_t at = digitsAt - kMarker.size();
  const std::string_view marker = name.substr(at, kMarker.size());
  if (anyCase ? !zu::text::EqualNoCaseAscii(marker, kMarker) : marker != kMarker) return 0;
  uint32_t n = 0;
  for (size_t i = digitsAt; i < name.size(); ++i) {
    // Growth stops once n exceeds 100000000, so the largest result is 1000000009; a long run of
    // digits cannot wrap round to 0 or 1.
    n = (n > 100000000u) ? n : n * 10 + static_cast<uint32_t>(name[i] - '0');
  }
  *base = Trim(name.substr(0, at));
  // 0 already means no marker, so all-zero digits give the largest value, which JoinSplitValues
  // takes as a continuation.
  return n == 0 ? 0xFFFFFFFFu : n;
}

}  // namespace profile

using profile::kNotFound;
using profile::ProfileKey;
using profile::ProfileSection;

std::string ProfileDocument::Normalise(std::string_view name) const {
  std::string result(profile::Trim(name));
  if (!caseSensitive) {
    for (char& c : result) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
  }
  return result;
}

size_t ProfileDocument::FindSection(std::string_view name) const {
  ++lookups;
  auto it = sectionIndex_.find(Normalise(name));
  return it == sectionIndex_.end() ? kNotFound : it->second;
}

size_t ProfileDocument::FindKey(const ProfileSection& section, std::string_view name) const {
  ++lookups;
  auto it = section.keyIndex.find(Normalise(name));
  return it == section.keyIndex.end() ? kNotFound : it->second;
}

// The result points into a vector: appending or erasing sections or keys can leave it dangling.
const ProfileKey* ProfileDocument::FindKey(std::string_view section, std::string_view key) const {
  size_t s = FindSection(section);
  if (s == kNotFound) return nullptr;
  size_t k = FindKey(sections[s], key);
  return k == kNotFound ? nullptr : &sections[s].keys[k];
}

size_t ProfileDocument::AppendSection(std::string name, int32_t headerLine) {
  std::string normalised = Normalise(name);
  sections.emplace_back();
  ProfileSection& s = sections.back();
  s.name = std::move(name);
  s.headerLine = headerLine;
  size_t position = sections.size() - 1;
  try {
    // emplace leaves an existing entry alone, so lookups still find the first of two sections with
    // one name.
    sectionIndex_.emplace(std::move(normalised), position);
  } catch (...) {
    sections.pop_back();
    throw;
  }
  return position;
}

void ProfileDocument::AppendKey(size_t section, ProfileKey key) {
  ProfileSection& s = sections[section];
  std::string normalised = Normalise(key.name);
  s.keys.push_back(std::move(key));
  try {
    s.keyIndex.emplace(std::move(normalised), s.keys.size() - 1);
  } catch (...) {
    s.keys.pop_back();
    throw;
  }
}

void ProfileDocument::MergeOrAppendKey(size_t section, ProfileKey key) {
  ++lookups;
  ProfileSection& s = sections[section];
  // The entry holds the position the key is about to get; until push_back succeeds it points past
  // the end, so a failure must erase it.
  const auto [at, inserted] = s.keyIndex.try_emplace(Normalise(key.name), s.keys.size());
  if (!inserted) {
    ProfileKey& existing = s.keys[at->second];
    // The name keeps its first spelling: Color=1 then COLOR=2, case ignored, leaves one key Color
    // with value 2.
    existing.value.swap(key.value);
    existing.quote = key.quote;
    existing.line = key.line;
    return;
  }
  try {
    s.keys.push_back(std::move(key));
  } catch (...) {
    s.keyIndex.erase(at);
    throw;
  }
}

void ProfileDocument::DropLastSection(const std::string& normalised) noexcept {
  auto it = sectionIndex_.find(normalised);
  // A duplicate's name is indexed at an earlier section, and that entry must survive.
  if (it != sectionIndex_.end() && it->second == sections.size() - 1) sectionIndex_.erase(it);
  sections.pop_back();
}

// Indexes are built aside and swapped in, so running out of memory half-way never leaves
// an index that points past its vector.
void ProfileDocument::EraseSection(size_t position) {
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < sections.size(); ++i) {
    // Erasing position 0 of A, B, A maps B to 0 and the remaining A to 1, so the later duplicate
    // is now found.
    if (i != position) index.emplace(Normalise(sections[i].name), i < position ? i : i - 1);
  }
  sections.erase(sections.begin() + static_cast<std::ptrdiff_t>(position));
  sectionIndex_.swap(index);
}

void ProfileDocument::EraseKey(size_t section, size_t position) {
  ProfileSection& s = sections[section];
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < s.keys.size(); ++i) {
    if (i != position) index.emplace(Normalise(s.keys[i].name), i < position ? i : i - 1);
  }
  s.keys.erase(s.keys.begin() + static_cast<std::ptrdiff_t>(position));
  s.keyIndex.swap(index);
}

// Settings stay, since the parser reads them while refilling; filePath and fileStamp stay too.
void ProfileDocument::Clear() {
  sections.clear();
  sectionIndex_.clear();
}

std::unordered_map<std::string, size_t> ProfileDocument::BuildKeyIndex(
    const ProfileSection& section) const {
  std::unordered_map<std::string, size_t> index;
  index.reserve(section.keys.size());
  for (size_t i = 0; i < section.keys.size(); ++i) {
    index.emplace(Normalise(section.keys[i].name), i);
  }
  return index;
}

void ProfileDocument::RebuildKeyIndex(ProfileSection& section) const {
  std::unordered_map<std::string, size_t> index = BuildKeyIndex(section);
  section.keyIndex.swap(index);
}

void ProfileDocument::RebuildAllIndexes() {
  std::unordered_map<std::string, size_t> sectionIndex;
  std::vector<std::unordered_map<std::string, size_t>> keyIndexes;
  keyIndexes.reserve(sections.size());
  for (size_t i = 0; i < sections.size(); ++i) {
    sectionIndex.emplace(Normalise(sections[i].name), i);
    keyIndexes.push_back(BuildKeyIndex(sections[i]));
  }
  sectionIndex_.swap(sectionIndex);
  // Only swaps remain here, so running out of memory earlier leaves every index as it was.
  for (size_t i = 0; i < sections.size(); ++i) sections[i].keyIndex.swap(keyIndexes[i]);
}
