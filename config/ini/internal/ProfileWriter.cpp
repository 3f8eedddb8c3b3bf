#include "config/ini/internal/ProfileWriter.h"

#include <cstdio>

namespace profile {
namespace {

const char kNullSection[] = "(null)";

void AppendKeyLine(std::string* out, std::string_view name, std::string_view sep, char quote,
                   std::string_view value) {
  out->append(name);
  out->append(sep);
  if (quote) out->push_back(quote);
  out->append(value);
  if (quote) out->push_back(quote);
  out->push_back('\n');
}

// Length of the next piece of `rest`: at most `room`, ending after the last break
// character within that length when there is one.
size_t PieceLength(std::string_view rest, size_t room, int32_t breakChar) {
  if (rest.size() <= room) return rest.size();
  if (breakChar > 0) {
    size_t at = rest.substr(0, room).rfind(static_cast<char>(breakChar));
    if (at != std::string_view::npos) return at + 1;
  }
  return room;
}

int32_t AppendKey(const ProfileDocument& doc, const ProfileKey& key, std::string_view sep,
                  std::string* out) {
  size_t lineLength = key.name.size() + sep.size() + (key.quote ? 2 : 0) + key.value.size();
  if (doc.maxLineLength < 0 || lineLength <= static_cast<size_t>(doc.maxLineLength)) {
    AppendKeyLine(out, key.name, sep, key.quote, key.value);
    return PROFILE_OK;
  }
  int64_t room = static_cast<int64_t>(doc.maxLineLength) - static_cast<int64_t>(key.name.size()) -
                 (key.quote ? 14 : 12);
  if (room <= 0) return PROFILE_E_NO_ROOM_TO_SPLIT;
  std::string_view rest = key.value;
  char pieceName[32];
  for (unsigned piece = 1; !rest.empty(); ++piece) {
    size_t n = PieceLength(rest, static_cast<size_t>(room), doc.breakChar);
    std::snprintf(pieceName, sizeof pieceName, " Line%04u", piece);
    std::string name = key.name + pieceName;
    AppendKeyLine(out, name, sep, key.quote, rest.substr(0, n));
    rest.remove_prefix(n);
  }
  return PROFILE_OK;
}

}  // namespace

int32_t SerializeDocument(const ProfileDocument& doc, std::string* out) {
  out->clear();
  size_t estimate = 0;
  for (const ProfileSection& s : doc.sections) {
    estimate += s.name.size() + 4;
    for (const ProfileKey& k : s.keys) estimate += k.name.size() + k.value.size() + 6;
  }
  out->reserve(estimate + estimate / 16 + 16);

  if (doc.options & PROFILE_OPT_EMPTY_VALUES_BOM) out->append("\xEF\xBB\xBF");
  const std::string_view sep = (doc.options & PROFILE_OPT_COLON_SPACED) ? " = " : "=";
  const bool newOnly = (doc.options & PROFILE_OPT_BLANK_LINES_NEW_ONLY) != 0;
  bool previousWasNew = false;
  for (size_t i = 0; i < doc.sections.size(); ++i) {
    const ProfileSection& s = doc.sections[i];
    const bool fromFile = s.headerLine != -1;
    if (newOnly && fromFile && i > 0 && previousWasNew) out->push_back('\n');
    if (s.name != kNullSection) {
      out->push_back('[');
      out->append(s.name);
      out->append("]\n");
    }
    for (const ProfileKey& k : s.keys) {
      int32_t r = AppendKey(doc, k, sep, out);
      if (r != PROFILE_OK) return r;
    }
    if (!newOnly || !fromFile) out->push_back('\n');
    previousWasNew = !fromFile;
  }
  return PROFILE_OK;
}

}  // namespace profile
