// Incremental parser: bytes of an INI file go in block by block, sections and keys come
// out in the document. Lines have no length limit.
//
// REQUIRES: the document was emptied before the first Feed. One parser per load.
// Feed and Finish may throw std::bad_alloc; what was parsed until then stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/ini/internal/ProfileModel.h"

namespace profile {

class ProfileParser {
 public:
  explicit ProfileParser(ProfileDocument& doc);

  // Returns PROFILE_OK, or PROFILE_E_WIDE_TEXT once the start of the input shows a UTF-16
  // or UTF-32 byte-order mark (nothing is parsed then and later calls do nothing).
  int32_t Feed(const char* data, size_t size);
  // Ends the input: parses the last unterminated line and joins split values.
  int32_t Finish();

 private:
  int32_t CheckByteOrderMark(bool endOfInput);
  void Consume(const char* data, size_t size);
  void EndLine();
  void ParseLine(std::string_view line);
  void ParseHeader(std::string_view line);
  void ParseKeyLine(std::string_view line);
  void JoinSplitValues(ProfileSection& section);

  ProfileDocument& doc_;
  std::string head_;  // first bytes, until the byte-order mark is decided
  bool headDone_ = false;
  bool wide_ = false;
  std::string line_;
  int32_t lineNumber_ = 0;
  char pendingEnd_ = 0;  // the line end just seen, if its partner may follow
  size_t current_ = kNotFound;
};

}  // namespace profile
