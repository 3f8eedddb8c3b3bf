// INI engine: whatever a file holds, the document read from it, written and read again is
// the same document, and writing that gives the same bytes. Values stored escaped come back
// unescaped byte for byte.
//
// Input: four setting bytes (case and merge flags, options word, line length, break
// character), then the file text.
#include <memory>
#include <set>
#include <utility>
#include <string>

#include "config/ini/ProfileDocument.h"
#include "config/ini/internal/ProfileModel.h"
#include "config/ini/internal/ProfileParser.h"
#include "config/ini/internal/ProfileWriter.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzTargets.h"

namespace zufuzz {
namespace {

struct DocumentDeleter {
  void operator()(ProfileDocument* doc) const { ProfileDestroy(doc); }
};
using Document = std::unique_ptr<ProfileDocument, DocumentDeleter>;

struct Settings {
  int32_t caseSensitive;
  int32_t mergeDuplicates;
  uint32_t options;
  int32_t maxLineLength;
  int32_t breakChar;
};

Document MakeDocument(const Settings& s) {
  Document doc(ProfileCreate());
  FUZZ_CHECK(doc != nullptr, "no document");
  ProfileSetCaseSensitive(doc.get(), s.caseSensitive);
  ProfileSetMergeDuplicates(doc.get(), s.mergeDuplicates);
  FUZZ_CHECK(ProfileSetWriteOptions(doc.get(), s.maxLineLength, s.breakChar, s.options) == 1,
             "settings refused");
  return doc;
}

int32_t Parse(ProfileDocument& doc, const std::string& text) {
  profile::ProfileParser parser(doc);
  int32_t r = parser.Feed(text.data(), text.size());
  if (r != PROFILE_OK) return r;
  return parser.Finish();
}

// Open fault, kept visible: a bare value that is split into pieces is not read back as it
// was: each piece is trimmed and loses enclosing quotes when read. Until the writer protects
// them, such values are not compared; fuzz/open/ini_roundtrip holds the inputs.
bool MaySplitBare(const ProfileDocument& doc, const profile::ProfileKey& key) {
  return ToleratingOpenFaults() && key.quote == 0 && doc.maxLineLength >= 0 &&
         key.name.size() + 3 + key.value.size() > static_cast<size_t>(doc.maxLineLength);
}

bool HasDuplicateKeys(const ProfileDocument& doc) {
  for (const profile::ProfileSection& section : doc.sections) {
    for (size_t i = 0; i < section.keys.size(); ++i) {
      if (doc.FindKey(section, section.keys[i].name) != i) return true;
    }
  }
  return false;
}

bool HasUntrimmedKeyName(const ProfileDocument& doc) {
  for (const profile::ProfileSection& section : doc.sections) {
    for (const profile::ProfileKey& key : section.keys) {
      if (profile::Trim(key.name).size() != key.name.size()) return true;
    }
  }
  return false;
}

bool HasPieceNumberedKey(const ProfileDocument& doc) {
  for (const profile::ProfileSection& section : doc.sections) {
    for (const profile::ProfileKey& key : section.keys) {
      const size_t at = key.name.rfind(" Line");
      if (at == std::string::npos || at + 5 == key.name.size()) continue;
      bool digits = true;
      for (size_t i = at + 5; i < key.name.size(); ++i) {
        digits = digits && key.name[i] >= '0' && key.name[i] <= '9';
      }
      if (digits) return true;
    }
  }
  return false;
}

using KeyNames = std::set<std::pair<std::string, std::string>>;

// Open fault: pieces joined into one bare value that is then enclosed in quotes as a whole,
// or that begins or ends with a blank, are written bare, and the next read takes the quotes
// or blanks off (fuzz/open/ini_roundtrip).
bool BareButQuoted(const ProfileDocument& doc, const profile::ProfileKey& key) {
  if (!ToleratingOpenFaults() || key.quote != 0 || key.value.empty()) return false;
  if (profile::Trim(key.value).size() != key.value.size()) return true;
  if (key.value.size() < 2) return false;
  const char first = key.value.front();
  return first == key.value.back() &&
         ((first == '"' && (doc.options & PROFILE_OPT_DQUOTES_SAFE_SAVE)) ||
          (first == '\'' && (doc.options & PROFILE_OPT_APOSTROPHES)));
}

// The keys of the first document whose values the open faults above may change.
KeyNames SplitBareKeys(const ProfileDocument& doc) {
  KeyNames keys;
  for (const profile::ProfileSection& section : doc.sections) {
    for (const profile::ProfileKey& key : section.keys) {
      if (MaySplitBare(doc, key) || BareButQuoted(doc, key)) keys.emplace(section.name, key.name);
    }
  }
  return keys;
}

// Sections and keys in order, with the quote each key remembers; the values of `uncompared`
// keys left out.
std::string Describe(const ProfileDocument& doc, const KeyNames& uncompared) {
  std::string out;
  for (const profile::ProfileSection& section : doc.sections) {
    out += "[" + Quoted(section.name) + "]\n";
    for (const profile::ProfileKey& key : section.keys) {
      if (uncompared.count({section.name, key.name})) {
        out += Quoted(key.name) + "=<split bare value>\n";
        continue;
      }
      out += Quoted(key.name) + "=" + (key.quote ? std::string(1, key.quote) : "") +
             Quoted(key.value) + "\n";
    }
  }
  return out;
}

// Every value the first parse produced, stored through the escaping setter under a fresh
// key, must read back unescaped as it was.
void CheckEscapedValues(const ProfileDocument& source, const Settings& settings) {
  Settings store = settings;
  store.caseSensitive = 1;
  store.mergeDuplicates = 1;
  store.options = (settings.options | PROFILE_OPT_DQUOTES_SAFE_SAVE);
  Document written = MakeDocument(store);
  int count = 0;
  for (const profile::ProfileSection& section : source.sections) {
    for (const profile::ProfileKey& key : section.keys) {
      std::string name = "K" + std::to_string(count++);
      FUZZ_CHECK(ProfileSetText(written.get(), "S", name.c_str(), key.value.c_str(), 1, 1) == 1,
                 "escaped text refused: " + Quoted(key.value));
    }
  }
  std::string bytes;
  if (profile::SerializeDocument(*written, &bytes) != PROFILE_OK) return;  // no room to split
  Document reread = MakeDocument(store);
  FUZZ_CHECK(Parse(*reread, bytes) == PROFILE_OK, "saved text does not parse");
  count = 0;
  for (const profile::ProfileSection& section : source.sections) {
    for (const profile::ProfileKey& key : section.keys) {
      std::string name = "K" + std::to_string(count++);
      const char* value = nullptr;
      int32_t r = ProfileGetTextUnescaped(reread.get(), "S", name.c_str(), &value);
      // Escaping turns every blank but the space into a backslash form, which is no blank.
      if (key.value.find_first_not_of(' ') == std::string::npos) {
        FUZZ_CHECK(r == 0, "blank value delivered for " + name);
        continue;
      }
      FUZZ_CHECK(r == 1, "value lost for " + name + " in " + Quoted(bytes));
      FUZZ_CHECK(key.value == value, Quoted(key.value) + " came back as " + Quoted(value) +
                                         " through " + Quoted(bytes));
    }
  }
}

}  // namespace

void CheckIniRoundTrip(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  Settings settings;
  uint8_t flags = in.Byte();
  settings.caseSensitive = flags & 1;
  settings.mergeDuplicates = (flags >> 1) & 1;
  settings.options = in.Byte() & 0x3F;
  uint8_t line = in.Byte();
  settings.maxLineLength = line == 0 ? PROFILE_UNLIMITED_LINE : 10 + line;
  uint8_t breakChar = in.Byte();
  settings.breakChar = (breakChar & 0x80) ? 0 : breakChar;
  const std::string text = in.Rest();

  Document first = MakeDocument(settings);
  int32_t r = Parse(*first, text);
  if (r == PROFILE_E_WIDE_TEXT) return;
  FUZZ_CHECK(r == PROFILE_OK, "parse result " + std::to_string(r));

  std::string saved;
  r = profile::SerializeDocument(*first, &saved);
  if (r == PROFILE_E_NO_ROOM_TO_SPLIT) return;
  FUZZ_CHECK(r == PROFILE_OK, "write result " + std::to_string(r));

  // Open fault: joining "K Line0001", "K Line0002" ... gives a key K even when the section
  // already has one, so a merging document holds K twice; read back, the second replaces the
  // first (fuzz/open/ini_roundtrip).
  if (ToleratingOpenFaults() && settings.mergeDuplicates && HasDuplicateKeys(*first)) return;
  // Open fault: a key named "... Line0002" (any piece number but 1) that follows a split
  // value joins it when read, whatever its name before " Line" (fuzz/open/ini_roundtrip).
  if (ToleratingOpenFaults() && HasPieceNumberedKey(*first)) return;
  // Open fault: joining "K  Line0001" ... names the key "K " with the blank kept, which the
  // next read trims (fuzz/open/ini_roundtrip).
  if (ToleratingOpenFaults() && HasUntrimmedKeyName(*first)) return;

  // Open fault: a section named "(null)" is written without its header, so unless it is the
  // first, holds keys and option 0x08 reads such keys back, it vanishes or its keys join the
  // section before it (fuzz/open/ini_roundtrip).
  if (ToleratingOpenFaults()) {
    for (size_t i = 0; i < first->sections.size(); ++i) {
      const profile::ProfileSection& section = first->sections[i];
      if (section.name == "(null)" &&
          (i > 0 || section.keys.empty() || !(settings.options & PROFILE_OPT_COLON_SPACED))) {
        return;
      }
    }
  }
  // Open fault: the first key of a headerless "(null)" section whose name begins with the
  // bytes of a byte-order mark is written first in the file, where the next read takes them
  // for the mark: a UTF-8 one is dropped, a UTF-16 one makes the file unreadable (-3)
  // (fuzz/open/ini_roundtrip).
  if (ToleratingOpenFaults() && !first->sections.empty() &&
      first->sections[0].name == "(null)" && !first->sections[0].keys.empty()) {
    const std::string& key = first->sections[0].keys[0].name;
    if (key.compare(0, 3, "\xEF\xBB\xBF") == 0 || key.compare(0, 2, "\xFF\xFE") == 0 ||
        key.compare(0, 2, "\xFE\xFF") == 0) {
      return;
    }
  }

  Document second = MakeDocument(settings);
  FUZZ_CHECK(Parse(*second, saved) == PROFILE_OK, "saved text does not parse");
  const KeyNames uncompared = SplitBareKeys(*first);
  const std::string before = Describe(*first, uncompared);
  const std::string after = Describe(*second, uncompared);
  FUZZ_CHECK(before == after, "document changed by a save:\n" + before + "--- became\n" + after +
                                  "--- saved as " + Quoted(saved));

  const bool bareSplit = !uncompared.empty();
  std::string savedAgain;
  // An uncompared value may have come back with a quote, which leaves less room to split it.
  const int32_t again = profile::SerializeDocument(*second, &savedAgain);
  FUZZ_CHECK(again == PROFILE_OK || (bareSplit && again == PROFILE_E_NO_ROOM_TO_SPLIT),
             "second write " + std::to_string(again));
  FUZZ_CHECK(bareSplit || saved == savedAgain, "second save differs: " + Quoted(saved) +
                                                   " then " + Quoted(savedAgain));

  CheckEscapedValues(*first, settings);
}

}  // namespace zufuzz
