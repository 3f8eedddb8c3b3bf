#include "tools/identify/IdnAnswer.h"

#include <cstdint>
#include <vector>

namespace identify {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr char kCutMark[] = "...";

void AppendUtf8(uint32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The code point of the well-formed UTF-8 sequence at `i` (advancing `i` past it), or
// nothing (advancing by one byte) when the bytes there are not one: overlong forms,
// surrogates and values beyond U+10FFFF included.
bool DecodeAt(const std::string& text, size_t& i, uint32_t& code) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length;
  uint32_t minimum;
  if (lead < 0x80) {
    code = lead;
    ++i;
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, code = lead & 0x07;
  } else {
    ++i;
    return false;
  }
  if (i + length > text.size()) {
    ++i;
    return false;
  }
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return false;
    }
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++i;
    return false;
  }
  i += length;
  return true;
}

bool IsControl(uint32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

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
    uint32_t code = 0;
    if (!DecodeAt(text, i, code)) {
      out += kReplacement;
    } else if (IsControl(code) || code == 0xFFFE || code == 0xFFFF) {
      out += ' ';
    } else {
      AppendUtf8(code, out);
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
