// A cursor over a NUL-terminated name, with the few field readers the resource-name
// grammars need. Each reader consumes input only when it succeeds.
//
// Fields are strict: numbers are plain ASCII digits (no sign, no blanks), a number too
// large for its type does not match, and a text field longer than its buffer does not
// match, so no reader writes past the buffer it is given.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace rsrcname {

class NameScanner {
 public:
  explicit NameScanner(const char* text) : p_(text) {}

  bool AtEnd() const { return *p_ == '\0'; }
  const char* Rest() const { return p_; }

  // Consumes `literal` when the input continues with it.
  bool Literal(const char* literal);

  // One or more decimal digits whose value fits in 16 bits.
  bool Decimal16(uint16_t* value);

  // One or more decimal digits; *value saturates at UINT32_MAX, *digits counts them.
  bool Decimal(uint32_t* value, size_t* digits);

  // One or more characters up to the next colon or the end, copied into `out` of
  // `outSize` bytes; fails when they do not fit with the terminator.
  bool TextWithoutColon(char* out, size_t outSize);

  // One or more ASCII letters, at most `maxLetters` of them (longer runs are cut there),
  // copied into `out`, which holds at least maxLetters + 1 bytes.
  bool Letters(char* out, size_t maxLetters);

  // A C integer with automatic base: 0x/0X hexadecimal, a leading 0 octal, else decimal.
  // *value saturates at 0xFFFFFFFF so callers can range-check it.
  bool CInteger(uint32_t* value);

 private:
  const char* p_;
};

}  // namespace rsrcname
