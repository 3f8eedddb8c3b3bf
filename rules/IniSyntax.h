// The line syntax of the VISA configuration file, in pieces a reader of the file can be built
// from: what a line is (blank, comment, section header, key line), the name and value of a key
// line, a value's quotes, and the numbered pieces a long key line is split into.
//
// The plug-in's INI engine (config/ini) is the reader and writer of record; these pieces say
// what it says about one line, for the programs that only read the file:
//   - blanks are spaces, tabs and carriage returns, and are trimmed around every part;
//   - a line whose first non-blank character is ';' is a comment;
//   - "[name]" starts a section (text after ']' is ignored); a '[' without ']' starts none;
//   - any other line with a separator ('=' by default) is a key line; one without is nothing.
//
// Pure functions on views of the caller's text: safe from any thread; nothing allocates. The
// views returned point into the line given.
#pragma once

#include <string_view>

namespace zu::rules {

enum class IniLineKind {
  kBlank,
  kComment,
  kSection,          // name: the section's name, trimmed
  kUnclosedSection,  // '[' without ']'
  kKey,              // name and value, trimmed; either may be empty
  kNoKey,            // text without a separator
};

struct IniLine {
  IniLineKind kind = IniLineKind::kBlank;
  std::string_view name;
  std::string_view value;
};

// `text` without the blanks at its ends.
std::string_view TrimIniBlanks(std::string_view text);

// What `line` (one line, without its line end) is. `separators`: the characters that end a
// key's name (the first one found counts).
IniLine ParseIniLine(std::string_view line, std::string_view separators = "=");

// `value` without one pair of double quotes around it ("\"a b\"" is "a b"); as it is otherwise.
std::string_view UnquoteIniValue(std::string_view value);

// A key line too long for the file is written as pieces "<key> Line0001", "<key> Line0002", ...
struct KeyPiece {
  std::string_view base;  // the key the piece belongs to
  int number = 0;         // 1 for the first piece; 0 when the key is no piece
};

// The piece `key` is: " Line" and one to six digits at its end; number 0 otherwise.
KeyPiece KeyPieceOf(std::string_view key);

}  // namespace zu::rules
