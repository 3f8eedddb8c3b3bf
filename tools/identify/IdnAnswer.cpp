#include "tools/identify/IdnAnswer.h"

#include <cstdint>
#include <vector>

#include "rules/WideText.h"

namespace identify {

namespace {

constexpr char kCutMark[] = "...";

bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// Blanks around dropped, runs of blanks made one.
std::string Squeeze(const std::string& text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == ' ') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

std::string Unquote(const std::string& field) {
  if (field.size() >= 2 && (field.front() == '"' || field.front() == '\'') &&
      field.back() == field.front()) {
    return Squeeze(field.substr(1, field.size() - 2));
  }
  return field;
}

// Cut to at most kMaxFieldBytes, at a character boundary, with the mark at the end.
std::string Cut(const std::string& field, bool mark) {
  if (field.size() <= kMaxFieldBytes && !mark) return field;
  size_t keep = field.size();
  const size_t room = kMaxFieldBytes - (sizeof kCutMark - 1);
  if (keep > room) {
    keep = room;
    // Back to the start of a character: continuation bytes are 10xxxxxx.
    while (keep > 0 && (static_cast<unsigned char>(field[keep]) & 0xC0) == 0x80) --keep;
  }
  return Squeeze(field.substr(0, keep)) + kCutMark;
}

}  // namespace

std::string CleanText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // A byte that is no UTF-8 decodes as U+FFFD, which is kept.
    const char32_t code = zu::rules::DecodeUtf8(text.data(), text.size(), i);
    if (IsControl(code) || code == 0xFFFE || code == 0xFFFF) {
      out += ' ';
    } else {
      zu::rules::AppendUtf8(out, code);
    }
  }
  return out;
}

RsrcIdentification ParseIdnAnswer(const std::string& answer, bool truncated) {
  std::string text = answer;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  text = CleanText(text);

  std::vector<std::string> fields;
  size_t start = 0;
  while (fields.size() < 3) {
    const size_t comma = text.find(',', start);
    if (comma == std::string::npos) break;
    fields.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  fields.push_back(text.substr(start));
  for (std::string& field : fields) field = Unquote(Squeeze(field));
  // One field and no comma: that text names the instrument, not its maker.
  if (fields.size() == 1) fields.insert(fields.begin(), std::string());
  fields.resize(4);
  // IEEE 488.2 answers "0" for a serial number or firmware level the instrument does not
  // have: that is no serial number, and shown as one it reads as a real "0".
  for (size_t k : {2u, 3u}) {
    if (fields[k] == "0") fields[k].clear();
  }
  // The mark of a cut answer goes on its last field that has anything.
  size_t last = 3;
  while (last > 0 && fields[last].empty()) --last;
  for (size_t k = 0; k < 4; ++k) {
    const bool mark = truncated && k == last && !fields[k].empty();
    fields[k] = Cut(fields[k], mark);
  }
  return {fields[0], fields[1], fields[2], fields[3]};
}

}  // namespace identify
