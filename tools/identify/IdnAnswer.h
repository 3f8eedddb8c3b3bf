// IdnAnswer: an instrument's answer to *IDN? taken apart into the four fields of an
// identification record ("manufacturer,model,serial,firmware", IEEE 488.2).
//
// Answers are often not what the standard says: fewer fields, blanks around them, quotes, no
// comma at all, binary junk. The rules, so that what reaches the cache file is always text a
// reader can show and XML 1.0 can carry:
//   - the terminator (CR, LF) at the end is dropped;
//   - bytes that are not UTF-8 become U+FFFD; every control character (C0 with tab, CR and
//     LF, DEL, C1; NUL included) and the non-characters U+FFFE, U+FFFF become a blank;
//   - the fields are split at the first three commas (a fourth and later comma stays in the
//     firmware field); blanks around a field are dropped, runs of blanks become one, and a
//     field wrapped in a pair of double or single quotes loses them;
//   - an answer without a comma is all model: the one thing it names is the instrument;
//   - a serial number or firmware field of "0", the standard's "not available", is empty;
//   - a field longer than kMaxFieldBytes is cut at a character boundary and ends in "...",
//     and so does the last field when the answer itself was cut (`truncated`).
// An answer left with four empty fields is no identification (IsEmpty()).
//
// Thread-safety: a pure function.
#pragma once

#include <cstddef>
#include <string>

#include "rsrcidcache/RsrcIdentification.h"

namespace identify {

constexpr size_t kMaxFieldBytes = 256;

// `truncated`: the answer was cut by the reader before its end.
RsrcIdentification ParseIdnAnswer(const std::string& answer, bool truncated = false);

// `text` with invalid UTF-8 as U+FFFD and control characters as blanks, as above.
std::string CleanText(const std::string& text);

}  // namespace identify
