// Writing INI files: separators, quotes, blank lines, byte-order mark, splitting of long
// values, and texts that must come back byte for byte however often they are saved.
#include <gtest/gtest.h>

#include <string>

#include "config/ini/ProfileDocument.h"
#include "config/ini/ProfileTestSupport.h"

namespace {

using testsupport::Dump;
using testsupport::NewDocument;
using testsupport::ReadFile;
using testsupport::TemporaryDirectory;
using testsupport::WriteFile;

class ProfileWriterTest : public ::testing::Test {
 protected:
  std::string Save(ProfileDocument* doc, int32_t* result) {
    std::string path = dir_.File("out.ini");
    *result = ProfileSave(doc, path.c_str());
    return testsupport::FileExists(path) ? ReadFile(path) : std::string("<none>");
  }
  testsupport::Document Reload() {
    testsupport::Document doc = NewDocument();
    EXPECT_EQ(ProfileLoad(doc.get(), dir_.File("out.ini").c_str()), PROFILE_OK);
    return doc;
  }

  TemporaryDirectory dir_;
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
