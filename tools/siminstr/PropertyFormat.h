// The values of a simulated instrument's properties and the message templates that read and
// write them: "!FREQ {:.2f}", "{:+.8E}", "CH {ch_id}:OUTP {:d}". A template is text with at
// most one value field and, in a channel's templates, a {ch_id} field. The fields and their
// formats are a small, bounded subset of Python's: `{}` and `{:[sign][0][width]
// [.precision][type]}` with sign `+`, `-` or a blank, width and precision up to 99 and type
// one of d f F e E g G s (or none); `{{` and `}}` are braces. Anything else (a field name, a
// conversion, fill and alignment, `#`, `,`, other types, nested fields) is refused when the
// template is read, so a template is never more than text and one formatted value.
//
// A value given in a message is parsed with the C++ library as the property's type and is
// never evaluated. Thread-safety: values of these types are independent.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace siminstr {

enum class ValueType { kInt, kFloat, kStr };

struct Value {
  ValueType type = ValueType::kStr;
  long long integer = 0;
  double real = 0;
  std::string text;
  bool operator==(const Value& other) const;
};

// text as a value of type: the whole text, digits and signs only for numbers (no hex, no
// inf or nan); none when it is not one.
std::optional<Value> ParseValue(const std::string& text, ValueType type);
const char* ValueTypeName(ValueType type);

struct FormatSpec {
  char sign = 0;  // '+', '-', ' ' or none
  bool zeroPad = false;
  int width = 0;
  int precision = -1;  // none
  char type = 0;       // d f F e E g G s, or none
};

// value as Python's format(value, spec) writes it, for the formats this file allows.
// REQUIRES: FormatAccepts(spec, value.type).
std::string FormatValue(const Value& value, const FormatSpec& spec);
bool FormatAccepts(const FormatSpec& spec, ValueType type);

class MessageTemplate {
 public:
  // Throws std::invalid_argument saying what it does not take. channelField: {ch_id} allowed.
  static MessageTemplate Parse(const std::string& text, bool channelField);

  bool hasValue() const;
  bool hasChannel() const;
  // The value field's format (what follows its colon); REQUIRES: hasValue().
  const FormatSpec& valueSpec() const;
  const std::string& source() const { return source_; }

  // The text with value (may be null when there is no value field) and channel filled in.
  std::string Render(const Value* value, const std::string& channel) const;
  // Whether message is this template, the literal text compared without regard to case;
  // *value and *channel get the text of those fields as sent (outer blanks dropped).
  bool Match(const std::string& message, std::string* value, std::string* channel) const;

 private:
  struct Piece {
    enum Kind { kText, kValue, kChannel } kind = kText;
    std::string text;  // kText: the literal, in upper case for matching
    std::string shown;  // kText: as written
    FormatSpec spec;
  };
  std::string source_;
  std::vector<Piece> pieces_;
};

}  // namespace siminstr
