/*
 * Checks the line syntax with tables of literal inputs and the parts expected from them. Each
 * expectation in the loops prints its input, so a failure names its row, and EXPECT lets the later
 * rows still run.
 */
#include "rules/IniSyntax.h"

#include <gtest/gtest.h>

namespace {

using zu::rules::IniLineKind;

// Name and value are compared for every kind, so the blank, comment and no-key rows also prove
// that both views stay empty.
TEST(IniSyntax, TellsWhatEachLineIs) {
  struct Case {
    const char* line;
    IniLineKind kind;
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"", IniLineKind::kBlank, "", ""},
      {" \t\r", IniLineKind::kBlank, "", ""},
      {"; NumOfResources=3", IniLineKind::kComment, "", ""},
      {"  ;x", IniLineKind::kComment, "", ""},
      {"[TCPIP-RSRCS]", IniLineKind::kSection, "TCPIP-RSRCS", ""},
      {" [ ALIASES ] trailing", IniLineKind::kSection, "ALIASES", ""},
      {"[]", IniLineKind::kSection, "", ""},
      {"[ALIASES", IniLineKind::kUnclosedSection, "", ""},
      {"Alias0='dmm','GPIB0::5::INSTR'", IniLineKind::kKey, "Alias0", "'dmm','GPIB0::5::INSTR'"},
      {"  Name0 = \"TCPIP0::h::INSTR\" \r", IniLineKind::kKey, "Name0", "\"TCPIP0::h::INSTR\""},
      {"a=b=c", IniLineKind::kKey, "a", "b=c"},
      {"=value", IniLineKind::kKey, "", "value"},
      {"key=", IniLineKind::kKey, "key", ""},
      {"#key=1", IniLineKind::kKey, "#key", "1"},  // '#' starts no comment in this file
      {"no separator", IniLineKind::kNoKey, "", ""},
      {"key: value", IniLineKind::kNoKey, "", ""},
  };
  for (const Case& c : cases) {
    const zu::rules::IniLine line = zu::rules::ParseIniLine(c.line);
    EXPECT_EQ(line.kind, c.kind) << c.line;
    EXPECT_EQ(line.name, c.name) << c.line;
    EXPECT_EQ(line.value, c.value) << c.line;
  }
  // With "=:" the colon at index 3 ends the name and the blank after it is trimmed from the value.
  // The same text is kNoKey in the table, where only '=' separates.
  const zu::rules::IniLine colon = zu::rules::ParseIniLine("key: value", "=:");
  EXPECT_EQ(colon.kind, IniLineKind::kKey);
  EXPECT_EQ(colon.name, "key");
  EXPECT_EQ(colon.value, "value");
}

TEST(IniSyntax, TakesValuesAndKeysApart) {
  struct Unquote {
    const char* value;
    const char* unquoted;
  };
  // The lone quote is both front and back of its text, so only the size check keeps it whole.
  const Unquote values[] = {{"\"a b\"", "a b"}, {"\"\"", ""}, {"\"", "\""}, {"'a'", "'a'"}, {"a\"", "a\""}, {"", ""}};
  for (const Unquote& c : values) EXPECT_EQ(zu::rules::UnquoteIniValue(c.value), c.unquoted) << c.value;

  struct Piece {
    const char* key;
    const char* base;
    int number;
  };
  // Six digits pass and seven do not; a missing digit or an 'x' among them gives no piece, while
  // an empty base is still a piece.
  const Piece pieces[] = {
      {"Alias0 Line0001", "Alias0", 1}, {"Name3 Line0012", "Name3", 12}, {"A Line999999", "A", 999999},
      {"A Line1234567", "", 0},         {"A Line", "", 0},              {"A Line00x1", "", 0},
      {"Alias0", "", 0},                {"A Line0000", "A", 0},          {" Line0002", "", 2},
  };
  for (const Piece& c : pieces) {
    const zu::rules::KeyPiece piece = zu::rules::KeyPieceOf(c.key);
    EXPECT_EQ(piece.number, c.number) << c.key;
    // Number 0 means no piece whatever base holds: "A Line0000" yields base "A", a refused key an
    // empty one.
    if (piece.number != 0) {
      EXPECT_EQ(piece.base, c.base) << c.key;
    }
  }
}

}  // namespace
