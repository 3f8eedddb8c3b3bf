// The document behind the ProfileDocument handle: ordered vectors of sections and keys,
// each with a hash index from the normalised name to its first position, so lookups keep
// first-match semantics in constant time.
//
// Invariant: sectionIndex_ maps Normalise(name) of every section to the smallest position
// holding that name, and likewise every section's keyIndex for its keys. Anything that
// erases or renames entries rebuilds the index it touched.
//
// One thread at a time; see ProfileDocument.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/ini/ProfileFileStamp.h"
#include "config/ini/ProfileResults.h"

namespace profile {

constexpr size_t kNotFound = static_cast<size_t>(-1);

struct ProfileKey {
  std::string name;   // trimmed
  std::string value;  // without the enclosing quotes
  char quote = 0;     // '"', '\'' or 0
  int32_t line = -1;  // line read from, -1 when set in memory
};

struct ProfileSection {
  std::string name;  // trimmed
  std::vector<ProfileKey> keys;
  int32_t headerLine = -1;  // -1 when created in memory
  std::unordered_map<std::string, size_t> keyIndex;
};

bool IsBlank(char c);
std::string_view Trim(std::string_view text);

// Piece number of a key named "<base> Line<digits>" (the last " Line", followed only by
// digits) that a long value was split into: 0 when the name carries none, else the number
// (saturated; "Line0000" counts as a piece, never the first). *base is the base, trimmed.
// The reader takes " Line" as written; `anyCase` takes it in any letter case as well, as a
// case-insensitive lookup of a piece's name would.
uint32_t PieceNumber(std::string_view name, std::string_view* base, bool anyCase = false);

}  // namespace profile

struct ProfileDocument {
  std::vector<profile::ProfileSection> sections;
  int32_t mergeDuplicates = 1;
  int32_t caseSensitive = 0;
  int32_t maxLineLength = PROFILE_DEFAULT_MAX_LINE;
  int32_t breakChar = 0;
  uint32_t options = PROFILE_DEFAULT_OPTIONS;
  std::string scratch;
  std::string filePath;
  ProfileFileStamp fileStamp;
  // Name lookups made so far; lets tests prove that callers look names up a bounded
  // number of times per key instead of scanning.
  mutable uint64_t lookups = 0;

  // The lookup form of a name: trimmed, and upper-cased unless caseSensitive.
  std::string Normalise(std::string_view name) const;

  size_t FindSection(std::string_view name) const;
  size_t FindKey(const profile::ProfileSection& section, std::string_view name) const;
  const profile::ProfileKey* FindKey(std::string_view section, std::string_view key) const;

  // Appends a section (name trimmed by the caller) and returns its position.
  size_t AppendSection(std::string name, int32_t headerLine);
  // Appends a key to sections[section] and indexes it.
  void AppendKey(size_t section, profile::ProfileKey key);
  // As a key line read with mergeDuplicates: the first key of key.name in sections[section]
  // takes key's value, quote and line, or key is appended and indexed when there is none.
  // One look-up of the name either way; on failure the section is as it was.
  void MergeOrAppendKey(size_t section, profile::ProfileKey key);

  // Undoes AppendSection of the last section; `normalised` is Normalise(its name).
  void DropLastSection(const std::string& normalised) noexcept;
  void EraseSection(size_t position);
  void EraseKey(size_t section, size_t position);
  void Clear();

  // Re-derive indexes after keys were reordered or renamed in place, or after
  // caseSensitive changed. On failure (out of memory) the old index stays.
  void RebuildKeyIndex(profile::ProfileSection& section) const;
  void RebuildAllIndexes();

 private:
  std::unordered_map<std::string, size_t> BuildKeyIndex(
      const profile::ProfileSection& section) const;

  std::unordered_map<std::string, size_t> sectionIndex_;
};
