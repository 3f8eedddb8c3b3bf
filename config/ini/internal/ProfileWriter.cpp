#include "config/ini/internal/ProfileWriter.h"

#include <cstdio>
#include <limits>
#include <unordered_set>
#include <vector>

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

bool QuoteIsRemoved(const ProfileDocument& doc, char quote) {
  return (quote == '"' && (doc.options & PROFILE_OPT_DQUOTES_SAFE_SAVE)) ||
         (quote == '\'' && (doc.options & PROFILE_OPT_APOSTROPHES));
}

// Whether `text`, written as a bare value, is read back as itself: the reader trims values
// and takes enclosing quotes off.
bool ReadsBackBare(const ProfileDocument& doc, std::string_view text) {
  if (text.empty()) return (doc.options & PROFILE_OPT_EMPTY_VALUES_BOM) != 0;
  if (IsBlank(text.front()) || IsBlank(text.back())) return false;
  return !(text.size() >= 2 && text.front() == text.back() && QuoteIsRemoved(doc, text.front()));
}

// Writes `key` as numbered pieces that read back as the key: every piece of a quoted key
// in its quote; for a bare key the first piece bare (the joined key takes the first
// piece's quote), later ones in quotes where bare they would lose blanks or quotes.
// Returns PROFILE_E_NO_ROOM_TO_SPLIT when no such pieces fit the line length.
int32_t AppendPieces(const ProfileDocument& doc, const ProfileKey& key, std::string_view sep,
                     std::string* out) {
  const int64_t unlimited = std::numeric_limits<int32_t>::max();
  const int64_t limit = doc.maxLineLength < 0 ? unlimited : doc.maxLineLength;
  const int64_t bareRoom = limit - static_cast<int64_t>(key.name.size()) - 12;
  const int64_t quotedRoom = bareRoom - 2;
  char protect = 0;
  if (QuoteIsRemoved(doc, '"')) {
    protect = '"';
  } else if (QuoteIsRemoved(doc, '\'')) {
    protect = '\'';
  }
  if ((key.quote ? quotedRoom : bareRoom) <= 0) return PROFILE_E_NO_ROOM_TO_SPLIT;

  std::string pieces;
  std::string_view rest = key.value;
  char pieceName[32];
  for (unsigned piece = 1; piece == 1 || !rest.empty(); ++piece) {
    char quote = key.quote;
    size_t n;
    if (quote) {
      n = PieceLength(rest, static_cast<size_t>(quotedRoom), doc.breakChar);
    } else {
      n = PieceLength(rest, static_cast<size_t>(bareRoom), doc.breakChar);
      if (!ReadsBackBare(doc, rest.substr(0, n))) {
        if (piece > 1 && protect && quotedRoom > 0) {
          quote = protect;
          n = PieceLength(rest, static_cast<size_t>(quotedRoom), doc.breakChar);
        } else {
          while (n > 0 && !ReadsBackBare(doc, rest.substr(0, n))) --n;
          // A bare value beginning with a blank can only come from an empty first piece.
          if (n == 0 && !(piece == 1 && (doc.options & PROFILE_OPT_EMPTY_VALUES_BOM))) {
            return PROFILE_E_NO_ROOM_TO_SPLIT;
          }
        }
      }
    }
    std::snprintf(pieceName, sizeof pieceName, " Line%04u", piece);
    AppendKeyLine(&pieces, key.name + pieceName, sep, quote, rest.substr(0, n));
    rest.remove_prefix(n);
  }
  out->append(pieces);
  return PROFILE_OK;
}

// Whether a key is written on one line: not when it does not fit, nor when the line would
// read back otherwise (a bare value losing blanks or quotes; a name that carries piece
// number 1 and so would start a run of its own).
bool OneLineReadsBack(const ProfileDocument& doc, const ProfileKey& key) {
  std::string_view base;
  if (PieceNumber(key.name, &base) == 1) return false;
  return key.quote || ReadsBackBare(doc, key.value);
}

bool FitsOneLine(const ProfileDocument& doc, const ProfileKey& key, std::string_view sep) {
  size_t lineLength = key.name.size() + sep.size() + (key.quote ? 2 : 0) + key.value.size();
  return doc.maxLineLength < 0 || lineLength <= static_cast<size_t>(doc.maxLineLength);
}

// The piece number a name has for the reader of the written file: with " Line" as written
// the line is read as a piece; where names are looked up in any case, a line whose name is
// a piece's name in other letters is merged with that piece's line, so it counts as well.
uint32_t WrittenPieceNumber(const ProfileDocument& doc, std::string_view name,
                            std::string_view* base) {
  return PieceNumber(name, base, !doc.caseSensitive);
}

// Writes the keys of a section. A key whose name carries a piece number of the base of a
// key written as pieces is itself written as pieces (named "<name> Line0001" ...): on one
// line it would be read as one more piece of that key, or be merged with one of its pieces.
int32_t AppendKeys(const ProfileDocument& doc, const ProfileSection& section,
                   std::string_view sep, std::string* out) {
  const std::vector<ProfileKey>& keys = section.keys;
  std::vector<char> asPieces(keys.size(), 0);
  std::unordered_set<std::string> splitNames;
  bool anyPieceName = false;
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string_view base;
    anyPieceName = anyPieceName || WrittenPieceNumber(doc, keys[i].name, &base) != 0;
    if (!OneLineReadsBack(doc, keys[i]) || !FitsOneLine(doc, keys[i], sep)) {
      asPieces[i] = 1;
      splitNames.insert(doc.Normalise(keys[i].name));
    }
  }
  for (bool changed = anyPieceName && !splitNames.empty(); changed;) {
    changed = false;
    for (size_t i = 0; i < keys.size(); ++i) {
      std::string_view base;
      if (asPieces[i] || WrittenPieceNumber(doc, keys[i].name, &base) == 0) continue;
      if (splitNames.count(doc.Normalise(base)) == 0) continue;
      asPieces[i] = 1;
      splitNames.insert(doc.Normalise(keys[i].name));
      changed = true;
    }
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    const ProfileKey& key = keys[i];
    if (!asPieces[i]) {
      AppendKeyLine(out, key.name, sep, key.quote, key.value);
      continue;
    }
    int32_t r = AppendPieces(doc, key, sep, out);
    if (r == PROFILE_OK) continue;
    // Blanks that no piece can hold (no quote to protect them): an overlong line loses
    // nothing, unless the name is one that has to be written as pieces.
    std::string_view base;
    const bool pieceName = WrittenPieceNumber(doc, key.name, &base) != 0;
    const int64_t bareRoom = static_cast<int64_t>(doc.maxLineLength) -
                             static_cast<int64_t>(key.name.size()) - 12;
    if (!key.quote && !pieceName && bareRoom > 0 && OneLineReadsBack(doc, key)) {
      AppendKeyLine(out, key.name, sep, key.quote, key.value);
      continue;
    }
    return r;
  }
  return PROFILE_OK;
}

// The section "(null)" holds the keys before the first header; it is written without a
// header only where they are read back into it: first, not empty, with option 0x08, and
// with no key whose first bytes the reader would take for a byte-order mark.
bool WrittenWithoutHeader(const ProfileDocument& doc, size_t position) {
  const ProfileSection& s = doc.sections[position];
  if (s.name != kNullSection || position != 0 || s.keys.empty()) return false;
  if (!(doc.options & PROFILE_OPT_COLON_SPACED)) return false;
  const std::string& first = s.keys.front().name;
  return first.compare(0, 3, "\xEF\xBB\xBF") != 0 && first.compare(0, 2, "\xFF\xFE") != 0 &&
         first.compare(0, 2, "\xFE\xFF") != 0;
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
    if (!WrittenWithoutHeader(doc, i)) {
      out->push_back('[');
      out->append(s.name);
      out->append("]\n");
    }
    int32_t r = AppendKeys(doc, s, sep, out);
    if (r != PROFILE_OK) return r;
    if (!newOnly || !fromFile) out->push_back('\n');
    previousWasNew = !fromFile;
  }
  return PROFILE_OK;
}

}  // namespace profile
