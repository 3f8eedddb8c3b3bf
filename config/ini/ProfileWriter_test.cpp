// Writing INI files: separators, quotes, blank lines, byte-order mark, splitting of long
// values, and texts that must come back byte for byte however often they are saved.
#include <gtest/gtest.h>

#include <string>

#include "config/ini/ProfileDocument.h"
#include "config/ini/ProfileTestSupport.h"

namespace {

using testsupport::Dump;
using testsupport::NewDocument;
using zu::testing::ReadFile;
using zu::testing::TempDir;
using zu::testing::WriteFile;

class ProfileWriterTest : public ::testing::Test {
 protected:
  std::string Save(ProfileDocument* doc, int32_t* result) {
    std::string path = dir_.File("out.ini");
    *result = ProfileSave(doc, path.c_str());
    return zu::testing::FileExists(path) ? ReadFile(path) : std::string("<none>");
  }
  testsupport::Document Reload() {
    testsupport::Document doc = NewDocument();
    EXPECT_EQ(ProfileLoad(doc.get(), dir_.File("out.ini").c_str()), PROFILE_OK);
    return doc;
  }

  TempDir dir_;
};

TEST_F(ProfileWriterTest, LayoutTable) {
  std::string input = "[Old]\na=1\n";
  const struct {
    const char* what;
    uint32_t options;
    std::string expected;
  } cases[] = {
      {"plain", 0x02, "[Old]\na=1\n\n[New]\nq=\"x y\"\nn=5\n\n"},
      {"spaced separator", 0x0A, "[Old]\na = 1\n\n[New]\nq = \"x y\"\nn = 5\n\n"},
      {"byte-order mark", 0x03, "\xEF\xBB\xBF[Old]\na=1\n\n[New]\nq=\"x y\"\nn=5\n\n"},
      {"blank lines round new sections only", 0x12, "[Old]\na=1\n[New]\nq=\"x y\"\nn=5\n\n"},
  };
  for (const auto& c : cases) {
    WriteFile(dir_.File("in.ini"), input);
    testsupport::Document doc = NewDocument();
    ASSERT_EQ(ProfileLoad(doc.get(), dir_.File("in.ini").c_str()), PROFILE_OK);
    ProfileSetText(doc.get(), "New", "q", "x y", 1, 0);
    ProfileSetUnsigned(doc.get(), "New", "n", 5);
    ProfileSetWriteOptions(doc.get(), -1, 0, c.options);
    int32_t r = 0;
    EXPECT_EQ(Save(doc.get(), &r), c.expected) << c.what;
    EXPECT_EQ(r, PROFILE_OK) << c.what;
  }
}

TEST_F(ProfileWriterTest, OptionTenthBlankLinesFollowWhereSectionsCameFrom) {
  testsupport::Document doc = NewDocument();
  ProfileSetUnsigned(doc.get(), "First", "f", 1);
  ProfileSetWriteOptions(doc.get(), -1, 0, 0x12);
  int32_t r = 0;
  EXPECT_EQ(Save(doc.get(), &r), "[First]\nf=1\n\n");
  // Reloaded, First comes from the file and loses its blank line; the new one keeps it.
  doc = Reload();
  ProfileSetUnsigned(doc.get(), "Second", "s", 2);
  ProfileSetWriteOptions(doc.get(), -1, 0, 0x12);
  EXPECT_EQ(Save(doc.get(), &r), "[First]\nf=1\n[Second]\ns=2\n\n");
}

TEST_F(ProfileWriterTest, LongValueIsSplitAndJoinedAgain) {
  std::string value;
  for (int i = 0; i < 400; ++i) value += static_cast<char>('a' + i % 26);
  testsupport::Document doc = NewDocument();
  ProfileSetText(doc.get(), "ALIASES", "Alias0", value.c_str(), 1, 1);
  ProfileSetWriteOptions(doc.get(), 384, 0, 0x02);
  int32_t r = 0;
  std::string file = Save(doc.get(), &r);
  ASSERT_EQ(r, PROFILE_OK);
  // 384 - len("Alias0") - 14 = 364 characters in the first piece.
  std::string expected = "[ALIASES]\nAlias0 Line0001=\"" + value.substr(0, 364) +
                         "\"\nAlias0 Line0002=\"" + value.substr(364) + "\"\n\n";
  EXPECT_EQ(file, expected);
  testsupport::Document back = Reload();
  EXPECT_EQ(Dump(back.get()), "[ALIASES]\nAlias0=" + value + "\n");
}

TEST_F(ProfileWriterTest, SplitPrefersTheBreakCharacter) {
  testsupport::Document doc = NewDocument();
  ProfileSetText(doc.get(), "S", "K", "aaa,bbb,cc,dddddd,ee", 0, 0);
  ProfileSetWriteOptions(doc.get(), 21, ',', 0x02);  // room: 21 - 1 - 12 = 8
  int32_t r = 0;
  EXPECT_EQ(Save(doc.get(), &r),
            "[S]\nK Line0001=aaa,bbb,\nK Line0002=cc,\nK Line0003=dddddd,\nK Line0004=ee\n\n");
  EXPECT_EQ(Dump(Reload().get()), "[S]\nK=aaa,bbb,cc,dddddd,ee\n");
}

TEST_F(ProfileWriterTest, NoRoomToSplitFailsWithoutTouchingTheFile) {
  WriteFile(dir_.File("out.ini"), "[Keep]\nk=1\n");
  testsupport::Document doc = NewDocument();
  ProfileSetText(doc.get(), "S", "AVeryLongKeyName", std::string(40, 'x').c_str(), 1, 0);
  ProfileSetWriteOptions(doc.get(), 30, 0, 0x02);
  int32_t r = 0;
  EXPECT_EQ(Save(doc.get(), &r), "[Keep]\nk=1\n");
  EXPECT_EQ(r, PROFILE_E_NO_ROOM_TO_SPLIT);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"out.ini"});
}

// Documents read from files that the plain form of a key line would not give back: each
// is saved, read again and must be the same document, saved the same way.
TEST_F(ProfileWriterTest, KeysThatAPlainLineWouldChangeReadBackTheSame) {
  const uint32_t d = PROFILE_DEFAULT_OPTIONS;
  const struct {
    const char* what;
    uint32_t options;
    int32_t maxLineLength;
    int32_t breakChar;
    std::string content;
    std::string saved;  // empty: not compared
  } cases[] = {
      {"bare pieces ending in blanks", d, 20, 0, "[L]\nv=abcdef ghijklmnopqrstu\n",
       "[L]\nv Line0001 = abcdef\nv Line0002 = \" ghij\"\nv Line0003 = klmnopq\nv Line0004 = rstu\n\n"},
      {"bare pieces ending at the break character", d, 20, ' ', "[L]\nv=ab cd ef gh ij kl mn\n",
       ""},
      {"bare pieces enclosed in quotes", d, 20, 0, "[L]\nv=abcdefg\"xxxxx\"abcdefg\n", ""},
      {"bare pieces without quotes to protect them", 0x08, 20, 0,
       "[L]\nv=abcdef          ghijklmnopqrstu\n", ""},
      {"joined bare value quoted as a whole", d, -1, 0,
       "[S]\nK Line0001=\"a\nK Line0002=b\"\n", "[S]\nK Line0001 = \"ab\nK Line0002 = \"\n\n"},
      {"joined bare value ending in a blank", d, -1, 0,
       "[S]\nK Line0001=a\nK Line0002=\" b \"\n", ""},
      {"joined bare value beginning with a blank", d | 0x01u, -1, 0,
       "[S]\nK Line0001=\nK Line0002=\" b\"\n", ""},
      {"piece-numbered key after a split value", d, 24, 0,
       "[S]\nA=abcdefghijklmnopqrstuvwxyz\nA Line0002=x\n",
       "[S]\nA Line0001 = abcdefghijk\nA Line0002 = lmnopqrstuv\nA Line0003 = wxyz\n"
       "A Line0002 Line0001 = x\n\n"},
      {"piece-numbered key in other case after a split value", d, 24, 0,
       "[S]\nA=abcdefghijklmnopqrstuvwxyz\nA LINE0002=x\n",
       "[S]\nA Line0001 = abcdefghijk\nA Line0002 = lmnopqrstuv\nA Line0003 = wxyz\n"
       "A LINE0002 Line0001 = x\n\n"},
      {"(null) section not first", d, -1, 0, "[S]\nk=1\n[(null)]\nx=2\n",
       "[S]\nk = 1\n\n[(null)]\nx = 2\n\n"},
      {"empty (null) section", d, -1, 0, "[(null)]\n[S]\nk=1\n", "[(null)]\n\n[S]\nk = 1\n\n"},
      {"(null) keys without option 0x08", d & ~0x08u, -1, 0, "[(null)]\nk=1\n", ""},
      {"(null) keys before any header", d, -1, 0, "k=1\n[S]\nj=2\n", "k = 1\n\n[S]\nj = 2\n\n"},
      {"first key like a UTF-8 mark", d, -1, 0, " \xEF\xBB\xBFkey=1\n[S]\nk=2\n", ""},
      {"first key like a UTF-16 mark", d, -1, 0, " \xFF\xFEkey=1\n[S]\nk=2\n", ""},
  };
  for (const auto& c : cases) {
    WriteFile(dir_.File("in.ini"), c.content);
    testsupport::Document doc = NewDocument();
    ProfileSetWriteOptions(doc.get(), c.maxLineLength, c.breakChar, c.options);
    ASSERT_EQ(ProfileLoad(doc.get(), dir_.File("in.ini").c_str()), PROFILE_OK) << c.what;
    int32_t r = 0;
    const std::string saved = Save(doc.get(), &r);
    ASSERT_EQ(r, PROFILE_OK) << c.what;
    if (!c.saved.empty()) {
      EXPECT_EQ(saved, c.saved) << c.what;
    }
    testsupport::Document again = NewDocument();
    ProfileSetWriteOptions(again.get(), c.maxLineLength, c.breakChar, c.options);
    ASSERT_EQ(ProfileLoad(again.get(), dir_.File("out.ini").c_str()), PROFILE_OK) << c.what;
    EXPECT_EQ(Dump(again.get()), Dump(doc.get())) << c.what << "\n" << saved;
    EXPECT_EQ(Save(again.get(), &r), saved) << c.what;
  }
}

TEST_F(ProfileWriterTest, EscapedTextsSurviveTenSaves) {
  std::string allControls;
  for (int c = 1; c < 0x20; ++c) allControls += static_cast<char>(c);
  allControls += '\x7F';
  const std::string texts[] = {
      "plain",
      "back\\slash \"quoted\" tab\there new\nline",
      "\\",
      "\"",
      "ends with backslash\\",
      "\\x41 is not an escape here",
      "  blanks at both ends  ",
      "'apostrophes'",
      "[not a header]",
      ";not a comment",
      "a=b:c",
      allControls,
      "high bytes \xC3\xA9\xFF",
      std::string(1000, '\\') + std::string(500, '"'),  // split into pieces mid-escape
  };
  testsupport::Document doc = NewDocument();
  ProfileSetCaseSensitive(doc.get(), 1);
  for (size_t i = 0; i < std::size(texts); ++i) {
    std::string key = "T" + std::to_string(i);
    ASSERT_EQ(ProfileSetText(doc.get(), "S", key.c_str(), texts[i].c_str(), 1, 1), 1);
  }
  std::string firstFile;
  for (int cycle = 0; cycle < 10; ++cycle) {
    ProfileSetWriteOptions(doc.get(), 384, 0, 0x22);
    int32_t r = 0;
    std::string file = Save(doc.get(), &r);
    ASSERT_EQ(r, PROFILE_OK);
    if (cycle == 0) firstFile = file;
    EXPECT_EQ(file, firstFile) << "cycle " << cycle;
    doc = Reload();
    ProfileSetCaseSensitive(doc.get(), 1);
    for (size_t i = 0; i < std::size(texts); ++i) {
      std::string key = "T" + std::to_string(i);
      const char* text = nullptr;
      ASSERT_EQ(ProfileGetTextUnescaped(doc.get(), "S", key.c_str(), &text), 1) << key;
      EXPECT_EQ(std::string(text), texts[i]) << key << " cycle " << cycle;
      // Re-set through the escaping setter as the store does on every rewrite.
      ASSERT_EQ(ProfileSetText(doc.get(), "S", key.c_str(), text, 1, 1), 1);
    }
  }
}

TEST_F(ProfileWriterTest, EscapeForms) {
  testsupport::Document doc = NewDocument();
  ProfileSetText(doc.get(), "S", "k", "a\tb\nc\"d\\e\rf\x01", 1, 1);
  const char* stored = nullptr;
  ASSERT_EQ(ProfileGetText(doc.get(), "S", "k", &stored), 1);
  EXPECT_STREQ(stored, "a\\tb\\nc\\\"d\\\\e\\x0df\\x01");

  // Foreign escapes: \x with hex digits, a backslash before anything else, one at the end.
  WriteFile(dir_.File("in.ini"), "[S]\nk=\"\\x41\\X\\q\\x4g\\\"\n");
  ASSERT_EQ(ProfileLoad(doc.get(), dir_.File("in.ini").c_str()), PROFILE_OK);
  const char* text = nullptr;
  ASSERT_EQ(ProfileGetTextUnescaped(doc.get(), "S", "k", &text), 1);
  EXPECT_STREQ(text, "AXqx4g\\");
}

}  // namespace
