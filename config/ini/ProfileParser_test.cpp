// Reading INI files: the line syntax, options, line ends, byte-order marks, split values
// and inputs that are not INI text at all.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "config/ini/ProfileDocument.h"
#include "config/ini/ProfileTestSupport.h"
#include "foundation/os/SystemCalls.h"

namespace {

using testsupport::Dump;
using testsupport::NewDocument;
using zu::testing::TempDir;
using zu::testing::WriteFile;

// Writes the exact bytes of each case to a real file, loads it into a new document and checks the
// result code and the dumped sections and keys. Load sets up the document for the syntax tests,
// while the failure and block-reading tests call ProfileLoad themselves, some with an entry of the
// system-call table swapped. GoogleTest builds a new fixture for each test, so no document or
// directory object carries over between tests.
class ProfileParserTest : public ::testing::Test {
 protected:
  // Loads `content` from a real file into a fresh document set up as asked.
  testsupport::Document Load(const std::string& content, int32_t* result,
                             uint32_t options = PROFILE_DEFAULT_OPTIONS, int32_t caseSensitive = 0,
                             int32_t merge = 1) {
    // The same name serves every call, so a table row overwrites the file of the row before it.
    std::string path = dir_.File("in.ini");
    WriteFile(path, content);
    testsupport::Document doc = NewDocument();
    // The settings come before ProfileLoad because parsing depends on them: quotes are stripped,
    // colons split and duplicates merged while the file is read.
    ProfileSetWriteOptions(doc.get(), PROFILE_DEFAULT_MAX_LINE, 0, options);
    ProfileSetCaseSensitive(doc.get(), caseSensitive);
    ProfileSetMergeDuplicates(doc.get(), merge);
    *result = ProfileLoad(doc.get(), path.c_str());
    return doc;
  }

  TempDir dir_;
};

// One row of the syntax table. The content is a std::string rather than a C string so that it can
// hold NUL bytes.
struct ParseCase {
  const char* what;
  std::string content;
  uint32_t options;
  int32_t caseSensitive;
  int32_t merge;
  std::string dump;
};

TEST_F(ProfileParserTest, LineSyntaxTable) {
  // 0x2E is 0x02, 0x04, 0x08 and 0x20: both kinds of quotes are stripped, colons separate, and
  // keys before a header go to "(null)". Bit 0x01 is clear, so keys with empty values are dropped
  // unless a row adds it.
  const uint32_t d = PROFILE_DEFAULT_OPTIONS;
  // The dump shows both order and merging. For example, x=1, y=2, X=3 gives x=3, y=2: the key
  // keeps its first place and spelling and takes the last value. Split pieces are joined while the
  // name matches and the numbers follow on from Line0001, so a lone "A Line0002" stays an ordinary
  // key. The NUL row passes its length, 11, because the string would otherwise end at the first
  // NUL.
  const ParseCase cases[] = {
      {"names merge ignoring case", "[A]\nx=1\n[a]\ny=2\n", d, 0, 1, "[A]\nx=1\ny=2\n"},
      {"case-sensitive sections", "[A]\nx=1\n[a]\ny=2\n", d, 1, 1, "[A]\nx=1\n[a]\ny=2\n"},
      {"no merge keeps duplicates", "[A]\nx=1\n[A]\nx=2\n", d, 0, 0, "[A]\nx=1\n[A]\nx=2\n"},
      {"merge replaces in place", "[A]\nx=1\ny=2\nX=3\n", d, 0, 1, "[A]\nx=3\ny=2\n"},
      {"blanks round names and values", "  [ S 1 ]  junk\n  k 1  =  v 1  \n", d, 0, 1,
       "[S 1]\nk 1=v 1\n"},
      {"double quotes keep inner blanks", "[S]\nk=\"  a b  \"\n", d, 0, 1, "[S]\nk=  a b  \n"},
      {"apostrophes stripped", "[S]\nk='it'\n", d, 0, 1, "[S]\nk=it\n"},
      {"quotes kept without the options", "[S]\nk=\"a\"\nj='b'\n", 0, 0, 1,
       "[S]\nk=\"a\"\nj='b'\n"},
      {"mismatched quotes kept", "[S]\nk=\"a'\nj=\"\n", d, 0, 1, "[S]\nk=\"a'\nj=\"\n"},
      {"double quotes win over apostrophes", "[S]\nk=\"'a','b'\"\n", d, 0, 1, "[S]\nk='a','b'\n"},
      {"comments dropped, hash is a key", "[S]\n;k=1\n #c=2\n#nosep\n", d, 0, 1, "[S]\n#c=2\n"},
      {"empty value ignored", "[S]\nk =\nj=  \n", d & ~0x01u, 0, 1, "[S]\n"},
      {"empty value kept with 0x01", "[S]\nk =\n", d | 0x01u, 0, 1, "[S]\nk=\n"},
      {"header without ] ignored", "[S]\na=1\n[T\nb=2\n", d, 0, 1, "[S]\na=1\nb=2\n"},
      {"empty header ignored", "[S]\na=1\n[  ]\nb=2\n", d, 0, 1, "[S]\na=1\nb=2\n"},
      {"line without separator or key", "[S]\njunk\n=v\n a = b = c\n", d, 0, 1, "[S]\na=b = c\n"},
      {"keys before a header go to (null)", "k=1\n[S]\nj=2\n", d, 0, 1, "[(null)]\nk=1\n[S]\nj=2\n"},
      {"keys before a header ignored", "k=1\n[S]\nj=2\n", d & ~0x08u, 0, 1, "[S]\nj=2\n"},
      {"colon separators", "[S]\na:1\nb:=2\nc=3:4\n", d, 0, 1, "[S]\na=1\nb=2\nc=3:4\n"},
      {"colon is text without 0x08", "[S]\na:1\nb=x:y\n", d & ~0x08u, 0, 1, "[S]\nb=x:y\n"},
      {"CR LF line ends", "[S]\r\na=1\r\nb=2\r\n", d, 0, 1, "[S]\na=1\nb=2\n"},
      {"bare CR line ends", "[S]\ra=1\rb=2", d, 0, 1, "[S]\na=1\nb=2\n"},
      {"LF CR is one line end", "[S]\n\ra=1\n\r\n\rb=2", d, 0, 1, "[S]\na=1\nb=2\n"},
      {"NUL ends a line", std::string("[S]\0a=1\0b=2", 11), d, 0, 1, "[S]\na=1\nb=2\n"},
      {"UTF-8 mark skipped", "\xEF\xBB\xBF[S]\na=1\n", d, 0, 1, "[S]\na=1\n"},
      {"split value joined", "[S]\nA Line0001=ab\nA Line0002=cd\nA Line0003=ef\nB=1\n", d, 0,
       1, "[S]\nA=abcdef\nB=1\n"},
      {"a new piece 1 starts a new run",
       "[S]\nA Line0001=a\nA Line0002=b\nC Line0001=c\nC Line0002=d\n", d, 0, 1,
       "[S]\nA=ab\nC=cd\n"},
      {"pieces without a first piece stay", "[S]\nA Line0002=b\nA Line=c\n", d, 0, 1,
       "[S]\nA Line0002=b\nA Line=c\n"},
      {"quoted pieces keep edge blanks", "[S]\nA Line0001=\"a \"\nA Line0002=\" b\"\n", d, 0, 1,
       "[S]\nA=a  b\n"},
      {"a piece of another name ends the run", "[S]\nA Line0001=a\nB Line0002=b\n", d, 0, 1,
       "[S]\nA=a\nB Line0002=b\n"},
      {"a piece of the same name in other case", "[S]\nA Line0001=a\na Line0002=b\n", d, 0, 1,
       "[S]\nA=ab\n"},
      {"joined name trimmed", "[S]\nK  Line0001=a\nK\t Line0002=b\n", d, 1, 1, "[S]\nK=ab\n"},
      {"joined key merges with a later one", "[S]\nA Line0001=x\nB=1\nA=y\n", d, 0, 1,
       "[S]\nA=y\nB=1\n"},
      {"joined key merges with an earlier one", "[S]\nA=y\nB=1\nA Line0001=x\nA Line0002=z\n",
       d, 0, 1, "[S]\nA=xz\nB=1\n"},
      {"joined key kept twice without merging", "[S]\nA Line0001=x\nA=y\n", d, 0, 0,
       "[S]\nA=x\nA=y\n"},
  };
  for (const ParseCase& c : cases) {
    int32_t r = 0;
    testsupport::Document doc = Load(c.content, &r, c.options, c.caseSensitive, c.merge);
    // A failed load ends the test, while a wrong dump below is only recorded and the remaining
    // rows still run.
    ASSERT_EQ(r, PROFILE_OK) << c.what;
    EXPECT_EQ(Dump(doc.get()), c.dump) << c.what;
  }
}

TEST_F(ProfileParserTest, EmptyValueReadsAsMissing) {
  int32_t r = 0;
  // Stripping the quotes of j leaves three blanks. With 0x01 both keys are stored, yet the getter
  // treats an empty or blank value like a missing one.
  testsupport::Document doc = Load("[S]\nk=\nj=\"   \"\n", &r, PROFILE_DEFAULT_OPTIONS | 0x01u);
  ASSERT_EQ(r, PROFILE_OK);
  const char* text = "unchanged";
  EXPECT_EQ(ProfileGetText(doc.get(), "S", "k", &text), 0);
  EXPECT_EQ(ProfileGetText(doc.get(), "S", "j", &text), 0);
  EXPECT_STREQ(text, "unchanged");
  // The count shows that the keys are really there, so the zeros above come from the getter and
  // not from the parser.
  EXPECT_EQ(ProfileKeyCount(doc.get(), "S"), 2);
}

TEST_F(ProfileParserTest, BadInputTable) {
  // The fixed seed gives the same garbage on every run, so a failure can be repeated.
  std::mt19937 random(20240601);
  std::string garbage(64 * 1024, '\0');
  // The cast keeps the low 8 bits, so the 65536 bytes can include NULs, line ends, brackets and
  // separators.
  for (char& c : garbage) c = static_cast<char>(random());
  garbage[0] = 'x';  // not a byte-order mark
  // Rows with NUL bytes give their length of 8 explicitly. The UTF-32 LE mark begins with the
  // UTF-16 LE one, FF FE, and both must give the same code. A section count of -1 means the count
  // is not checked.
  const struct {
    const char* what;
    std::string content;
    int32_t result;
    int32_t sections;
  } cases[] = {
      {"UTF-16 LE mark", std::string("\xFF\xFE[\0S\0]\0", 8), PROFILE_E_WIDE_TEXT, 0},
      {"UTF-16 BE mark", std::string("\xFE\xFF\0[\0S\0]", 8), PROFILE_E_WIDE_TEXT, 0},
      {"UTF-32 LE mark", std::string("\xFF\xFE\0\0[\0\0\0", 8), PROFILE_E_WIDE_TEXT, 0},
      {"UTF-32 BE mark", std::string("\0\0\xFE\xFF\0\0\0[", 8), PROFILE_E_WIDE_TEXT, 0},
      {"UTF-16 mark alone", "\xFF\xFE", PROFILE_E_WIDE_TEXT, 0},
      {"empty file", "", PROFILE_OK, 0},
      {"one byte", "[", PROFILE_OK, 0},
      {"only a UTF-8 mark", "\xEF\xBB\xBF", PROFILE_OK, 0},
      {"header without ]", "[SECTION\nkey=value\n", PROFILE_OK, 1},  // key goes to (null)
      {"binary garbage", garbage, PROFILE_OK, -1},
  };
  for (const auto& c : cases) {
    int32_t r = 0;
    testsupport::Document doc = Load(c.content, &r);
    EXPECT_EQ(r, c.result) << c.what;
    if (c.sections >= 0) {
      EXPECT_EQ(ProfileSectionCount(doc.get()), c.sections) << c.what;
    }
  }
}

TEST_F(ProfileParserTest, LineOfOneMebibyteIsReadWhole) {
  std::string value(1 << 20, 'v');
  // A second '=' inside the value shows that only the first one on a line separates key from
  // value.
  value[12345] = '=';
  int32_t r = 0;
  testsupport::Document doc = Load("[S]\r\nbig=" + value + "\r\nafter=1\r\n", &r);
  ASSERT_EQ(r, PROFILE_OK);
  const char* text = nullptr;
  ASSERT_EQ(ProfileGetText(doc.get(), "S", "big", &text), 1);
  EXPECT_EQ(std::string(text), value);
  // The key after the long line shows that parsing resumes at the right place.
  uint32_t after = 0;
  EXPECT_EQ(ProfileGetUnsigned(doc.get(), "S", "after", &after), 1);
  EXPECT_EQ(after, 1u);
}

TEST_F(ProfileParserTest, MissingDirectoryAndUnreadableFiles) {
  testsupport::Document doc = NewDocument();
  EXPECT_EQ(ProfileLoad(doc.get(), dir_.File("missing.ini").c_str()), PROFILE_E_INVALID);
  EXPECT_EQ(ProfileLoad(doc.get(), dir_.File("missing/x.ini").c_str()), PROFILE_E_INVALID);
  EXPECT_EQ(ProfileLoad(doc.get(), nullptr), PROFILE_E_INVALID);
  EXPECT_EQ(ProfileLoad(doc.get(), ""), PROFILE_E_INVALID);
  // A directory exists but is not a regular file, so it gives a different code from a missing
  // path.
  EXPECT_EQ(ProfileLoad(doc.get(), dir_.path().c_str()), PROFILE_E_OPEN_READ);

  // Refused opens and failing reads, through the system-call seam.
  std::string path = dir_.File("ok.ini");
  WriteFile(path, "[S]\na=1\n[T]\nb=2\n");
  zu::dsc::os::SystemCalls calls = zu::dsc::os::RealSystemCalls();
  calls.open = [](const char*, int, mode_t) -> int {
    errno = EACCES;
    return -1;
  };
  {
    zu::dsc::os::ScopedSystemCalls scope(calls);
    EXPECT_EQ(ProfileLoad(doc.get(), path.c_str()), PROFILE_E_OPEN_READ);
  }
  // Starting again from the real table restores open, so this load gets as far as the failing
  // read.
  calls = zu::dsc::os::RealSystemCalls();
  calls.read = [](int, void*, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  {
    zu::dsc::os::ScopedSystemCalls scope(calls);
    EXPECT_EQ(ProfileLoad(doc.get(), path.c_str()), PROFILE_E_READ);
  }
  ProfileFileStamp stamp;
  // None of the loads above succeeded, so no stamp may have been recorded.
  EXPECT_EQ(ProfileGetFileStamp(doc.get(), &stamp), 0);
}

TEST_F(ProfileParserTest, ReadsInSmallPiecesTheSameAsWhole) {
  // The block reader must not lose a line end or a mark that straddles two reads.
  std::string content = "\xEF\xBB\xBF[S]\r\na=1\r\n\r\nb=\"x y\"\rc=3\n\r[T]\nd=4";
  std::string path = dir_.File("pieces.ini");
  WriteFile(path, content);
  testsupport::Document whole = NewDocument();
  ASSERT_EQ(ProfileLoad(whole.get(), path.c_str()), PROFILE_OK);

  zu::dsc::os::SystemCalls calls = zu::dsc::os::RealSystemCalls();
  // Ignoring the requested size and returning one byte splits the three-byte mark and every CR LF
  // and LF CR pair across reads.
  calls.read = [](int fd, void* buffer, size_t) -> ssize_t { return ::read(fd, buffer, 1); };
  // The override starts only after the first document is loaded, so that one is read with ordinary
  // block sizes.
  zu::dsc::os::ScopedSystemCalls scope(calls);
  testsupport::Document bytewise = NewDocument();
  ASSERT_EQ(ProfileLoad(bytewise.get(), path.c_str()), PROFILE_OK);
  EXPECT_EQ(Dump(bytewise.get()), Dump(whole.get()));
  // Equal dumps could both be wrong, so the expected text is checked as well.
  EXPECT_EQ(Dump(whole.get()), "[S]\na=1\nb=x y\nc=3\n[T]\nd=4\n");
}

TEST_F(ProfileParserTest, LoadReplacesEarlierContent) {
  testsupport::Document doc = NewDocument();
  // This section must be gone after the load, which empties the document first.
  ProfileSetUnsigned(doc.get(), "Old", "k", 1);
  std::string path = dir_.File("new.ini");
  WriteFile(path, "[New]\nk=2\n");
  ASSERT_EQ(ProfileLoad(doc.get(), path.c_str()), PROFILE_OK);
  EXPECT_EQ(Dump(doc.get()), "[New]\nk=2\n");
  ProfileFileStamp stamp;
  EXPECT_EQ(ProfileGetFileStamp(doc.get(), &stamp), 1);
  // "[New]" and "k=2" with their line feeds make 6 + 4 = 10 bytes, the size on disk.
  EXPECT_EQ(stamp.size, 10);
}

}  // namespace
