/*
 * Breaks a template into literal and field pieces once, in MessageTemplate::Parse, and uses the
 * same pieces in both directions: Render writes them out and Match reads a message against them.
 * Match yields the fields as text; ParseValue makes a typed Value of such text, and FormatValue
 * writes a Value under the FormatSpec that ParseSpec read. FormatAccepts has to be asked before
 * FormatValue, because the formatting code does not check that type and format fit together.
 */
#include "tools/siminstr/PropertyFormat.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tools/siminstr/ScpiText.h"

namespace siminstr {

namespace {

constexpr int kMaxWidth = 99;
constexpr int kMaxPrecision = 99;

// Screens text before strtoll and strtod, which would also take hex, inf or nan. It looks at
// single characters only: "1-2" passes here and is refused in ParseValue.
bool OnlyNumberCharacters(const std::string& text, bool real) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool sign = c == '+' || c == '-';
    const bool fraction = real && (c == '.' || c == 'e' || c == 'E');
    if (!digit && !sign && !fraction) return false;
  }
  return true;
}

// Up to two digits at text[*at]; false when more follow (the bound on width and precision).
bool TwoDigits(const std::string& text, size_t* at, int* out) {
  // No digit at all succeeds with 0, as a missing width needs; the caller detects a missing
  // precision by the unmoved position.
  int value = 0, digits = 0;
  while (*at < text.size() && std::isdigit(static_cast<unsigned char>(text[*at]))) {
    value = value * 10 + (text[(*at)++] - '0');
    if (++digits > 2) return false;
  }
  *out = value;
  return true;
}

// Reads the optional parts in their fixed order and requires that nothing is left over. "+08.2f"
// gives sign '+', zeroPad, width 8, precision 2 and type 'f'; ",d" stops at the comma and throws.
FormatSpec ParseSpec(const std::string& spec) {
  FormatSpec out;
  size_t at = 0;
  if (at < spec.size() && (spec[at] == '+' || spec[at] == '-' || spec[at] == ' ')) out.sign = spec[at++];
  if (at < spec.size() && spec[at] == '0') {
    out.zeroPad = true;
    ++at;
  }
  if (!TwoDigits(spec, &at, &out.width) || out.width > kMaxWidth) throw std::invalid_argument("a width over 99");
  if (at < spec.size() && spec[at] == '.') {
    ++at;
    const size_t start = at;
    if (!TwoDigits(spec, &at, &out.precision) || at == start || out.precision > kMaxPrecision) {
      throw std::invalid_argument("a precision must be 0 to 99");
    }
  }
  if (at < spec.size() && std::string("dfFeEgGs").find(spec[at]) != std::string::npos) out.type = spec[at++];
  if (at != spec.size()) throw std::invalid_argument("the format {:" + spec + "} (only [sign][0][width][.precision][dfFeEgGs])");
  return out;
}

// Python's repr of a float: the shortest text that reads back, fixed between 1e-4 and 1e16.
std::string ShortestReal(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string scientific(buffer, end);
  // The scientific form exposes the decimal exponent that picks the layout: 1500000 gives
  // "1.5e+06", exponent 6, and is written fixed as "1500000.0"; 0.00001 gives "1e-05", exponent
  // -5, and stays scientific.
  const int exponent = std::atoi(scientific.c_str() + scientific.find('e') + 1);
  if (value == 0 || (exponent >= -4 && exponent < 16)) {
    auto [fixedEnd, fixedError] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string fixed(buffer, fixedEnd);
    if (fixed.find('.') == std::string::npos) fixed += ".0";
    return fixed;
  }
  return scientific;
}

// Strings are filled on the right and numbers on the left, with zeros going between the sign and
// the digits: "-1.5" at width 7 with zeroPad becomes "-0001.5". Text that already reaches the
// width is returned whole, never cut.
std::string Padded(std::string text, const FormatSpec& spec, bool number) {
  if (static_cast<int>(text.size()) >= spec.width) return text;
  const size_t fill = static_cast<size_t>(spec.width) - text.size();
  if (!number) return text + std::string(fill, ' ');
  if (!spec.zeroPad) return std::string(fill, ' ') + text;
  const size_t signs = !text.empty() && (text[0] == '+' || text[0] == '-' || text[0] == ' ') ? 1 : 0;
  return text.insert(signs, fill, '0');
}

// Takes one of three routes: integers as such, reals without type and precision as the shortest
// text, the rest through printf. An integer under a real format is converted first, so 5 with
// ".2f" becomes "5.00".
std::string FormatNumber(const Value& value, const FormatSpec& spec) {
  std::string sign = spec.sign == '+' ? "+" : spec.sign == ' ' ? " " : "";
  char buffer[160];
  if (value.type == ValueType::kInt && (spec.type == 0 || spec.type == 'd')) {
    std::snprintf(buffer, sizeof buffer, ("%" + sign + "lld").c_str(), value.integer);
    return Padded(buffer, spec, true);
  }
  const double real = value.type == ValueType::kInt ? static_cast<double>(value.integer) : value.real;
  if (spec.type == 0 && spec.precision < 0) {
    std::string text = ShortestReal(real);
    // Minus zero passes real >= 0 but already carries its minus, so signbit keeps it from becoming
    // "+-0.0".
    if (!sign.empty() && real >= 0 && !std::signbit(real)) text = sign + text;
    return Padded(text, spec, true);
  }
  const char type = spec.type == 0 ? 'g' : spec.type;
  const int precision = spec.precision < 0 ? 6 : spec.precision;
  std::snprintf(buffer, sizeof buffer, ("%" + sign + ".*" + type).c_str(), precision, real);
  return Padded(buffer, spec, true);
}

}  // namespace

bool Value::operator==(const Value& other) const {
  if (type != other.type) return false;
  switch (type) {
    case ValueType::kInt: return integer == other.integer;
    case ValueType::kFloat: return real == other.real;
    case ValueType::kStr: return text == other.text;
  }
  return false;
}

const char* ValueTypeName(ValueType type) {
  switch (type) {
    case ValueType::kInt: return "int";
    case ValueType::kFloat: return "float";
    case ValueType::kStr: return "str";
  }
  return "?";
}

std::optional<Value> ParseValue(const std::string& given, ValueType type) {
  Value value;
  value.type = type;
  const std::string text = Trimmed(given);
  if (type == ValueType::kStr) {
    value.text = text;
    return value;
  }
  if (!OnlyNumberCharacters(text, type == ValueType::kFloat)) return std::nullopt;
  // The conversions set errno on overflow but do not clear it, so a value left by an earlier call
  // would refuse a good number.
  errno = 0;
  char* end = nullptr;
  if (type == ValueType::kInt) {
    value.integer = std::strtoll(text.c_str(), &end, 10);
  } else {
    value.real = std::strtod(text.c_str(), &end);
    if (!std::isfinite(value.real)) return std::nullopt;
  }
  // An integer beyond long long sets ERANGE, and a lone sign or "1-2" leaves end short of the end
  // of the text; both are refused.
  if (errno == ERANGE || end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

bool FormatAccepts(const FormatSpec& spec, ValueType type) {
  switch (type) {
    case ValueType::kStr: return (spec.type == 0 || spec.type == 's') && spec.sign == 0 && !spec.zeroPad;
    case ValueType::kInt: return spec.type != 's' && !(spec.type == 'd' && spec.precision >= 0);
    case ValueType::kFloat: return spec.type != 's' && spec.type != 'd';
  }
  return false;
}

std::string FormatValue(const Value& value, const FormatSpec& spec) {
  if (value.type != ValueType::kStr) return FormatNumber(value, spec);
  // Precision cuts a string to that many bytes before the width pads it: "VOLTAGE" under "5.3"
  // becomes "VOL" and two blanks.
  const std::string text = spec.precision >= 0 ? value.text.substr(0, static_cast<size_t>(spec.precision)) : value.text;
  return Padded(text, spec, false);
}

// Gathers plain characters in literal and closes that piece at each field, so "CH {ch_id}:OUTP
// {:d}" becomes the text "CH ", the channel, the text ":OUTP " and the value.
MessageTemplate MessageTemplate::Parse(const std::string& text, bool channelField) {
  MessageTemplate result;
  result.source_ = text;
  std::string literal;
  auto endLiteral = [&] {
    if (literal.empty()) return;
    result.pieces_.push_back({Piece::kText, Upper(literal), literal, {}});
    literal.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      literal += c;
      ++i;
      continue;
    }
    if (c == '}') throw std::invalid_argument("a lone } (write }} for a brace)");
    if (c != '{') {
      literal += c;
      continue;
    }
    const size_t close = text.find('}', i);
    if (close == std::string::npos) throw std::invalid_argument("a { without its }");
    const std::string field = text.substr(i + 1, close - i - 1);
    endLiteral();
    // Match finds the end of a field by the literal after it, so two fields in a row would have no
    // boundary between them.
    if (!result.pieces_.empty() && result.pieces_.back().kind != Piece::kText) {
      throw std::invalid_argument("two fields next to each other");
    }
    Piece piece;
    if (field == "ch_id" && channelField) {
      piece.kind = Piece::kChannel;
    } else if (field.empty() || field[0] == ':') {
      piece.kind = Piece::kValue;
      piece.spec = ParseSpec(field.empty() ? "" : field.substr(1));
    } else {
      throw std::invalid_argument("the field {" + field + "} (only {}, {:SPEC}" + (channelField ? ", {ch_id}" : "") + ")");
    }
    if (piece.kind == Piece::kValue ? result.hasValue() : result.hasChannel()) {
      throw std::invalid_argument("a second {" + field + "} field");
    }
    result.pieces_.push_back(piece);
    i = close;
  }
  endLiteral();
  return result;
}

bool MessageTemplate::hasValue() const {
  for (const Piece& piece : pieces_) {
    if (piece.kind == Piece::kValue) return true;
  }
  return false;
}

bool MessageTemplate::hasChannel() const {
  for (const Piece& piece : pieces_) {
    if (piece.kind == Piece::kChannel) return true;
  }
  return false;
}

const FormatSpec& MessageTemplate::valueSpec() const {
  for (const Piece& piece : pieces_) {
    if (piece.kind == Piece::kValue) return piece.spec;
  }
  throw std::logic_error("a template without a value field");
}

std::string MessageTemplate::Render(const Value* value, const std::string& channel) const {
  std::string out;
  for (const Piece& piece : pieces_) {
    if (piece.kind == Piece::kText) out += piece.shown;
    else if (piece.kind == Piece::kChannel) out += channel;
    else if (value != nullptr) out += FormatValue(*value, piece.spec);
  }
  return out;
}

// Walks the pieces with at as the position reached. For "ch 2:outp 1" against "CH {ch_id}:OUTP
// {:d}", at moves to 3, the next literal is found at 4, so the channel is "2", and the value "1"
// runs from 10 to the end. A field stops at the first occurrence of the next literal; no later one
// is tried. When the result is false, the outputs may already hold the text of earlier fields.
bool MessageTemplate::Match(const std::string& message, std::string* value, std::string* channel) const {
  // Upper changes bytes in place, so offsets found in upper also fit message, from which the
  // fields are cut in their original case.
  const std::string upper = Upper(message);
  size_t at = 0;
  for (size_t i = 0; i < pieces_.size(); ++i) {
    const Piece& piece = pieces_[i];
    if (piece.kind == Piece::kText) {
      if (upper.compare(at, piece.text.size(), piece.text) != 0) return false;
      at += piece.text.size();
      continue;
    }
    // A field reaches the next literal (fields never touch) or the end.
    const size_t end = i + 1 < pieces_.size() ? upper.find(pieces_[i + 1].text, at) : upper.size();
    if (end == std::string::npos) return false;
    *(piece.kind == Piece::kValue ? value : channel) = Trimmed(message.substr(at, end - at));
    at = end;
  }
  return at == upper.size();
}

}  // namespace siminstr
