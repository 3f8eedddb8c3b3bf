// INI engine: whatever a file holds, the document read from it, written and read again is
// the same document, and writing that gives the same bytes. Values stored escaped come back
// unescaped byte for byte.
//
// Input: four setting bytes (case and merge flags, options word, line length, break
// character), then the file text.
#include <memory>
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

// With mergeDuplicates a document never holds a key twice: a merging read would keep one.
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

// Sections and keys in order, with the quote each key remembers.
std::string Describe(const ProfileDocument& doc) {
  std::string out;
  for (const profile::ProfileSection& section : doc.sections) {
    out += "[" + Quoted(section.name) + "]\n";
    for (const profile::ProfileKey& key : section.keys) {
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

  FUZZ_CHECK(!settings.mergeDuplicates || !HasDuplicateKeys(*first), "a key held twice");
  FUZZ_CHECK(!HasUntrimmedKeyName(*first), "a key name with blanks round it");

  Document second = MakeDocument(settings);
  FUZZ_CHECK(Parse(*second, saved) == PROFILE_OK, "saved text does not parse");
  const std::string before = Describe(*first);
  const std::string after = Describe(*second);
  FUZZ_CHECK(before == after, "document changed by a save:\n" + before + "--- became\n" + after +
                                  "--- saved as " + Quoted(saved));

  std::string savedAgain;
  const int32_t again = profile::SerializeDocument(*second, &savedAgain);
  FUZZ_CHECK(again == PROFILE_OK, "second write " + std::to_string(again));
  FUZZ_CHECK(saved == savedAgain, "second save differs: " + Quoted(saved) + " then " +
                                      Quoted(savedAgain));

  CheckEscapedValues(*first, settings);
}

}  // namespace zufuzz
