// Typed getters and setters, names, removal and first-match lookups.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "config/ini/ProfileDocument.h"
#include "config/ini/ProfileTestSupport.h"

namespace {

using testsupport::Dump;
using testsupport::NewDocument;

TEST(ProfileValuesTest, UnsignedTable) {
  const struct {
    const char* text;
    int32_t result;
    uint32_t value;
  } cases[] = {
      {" 42 ", 1, 42},          {"+7", 1, 7},
      {"4294967295", 1, 4294967295u}, {"4294967296", PROFILE_E_NOT_UNSIGNED, 0},
      {"-1", PROFILE_E_NOT_UNSIGNED, 0}, {"++1", PROFILE_E_NOT_UNSIGNED, 0},
      {"1 2", PROFILE_E_NOT_UNSIGNED, 0}, {"12x", PROFILE_E_NOT_UNSIGNED, 0},
      {"+", PROFILE_E_NOT_UNSIGNED, 0},   {"0x10", PROFILE_E_NOT_UNSIGNED, 0},
      {"   ", 0, 0},
  };
  testsupport::Document doc = NewDocument();
  for (const auto& c : cases) {
    ProfileSetText(doc.get(), "S", "k", c.text, 0, 0);
    uint32_t value = 123;
    EXPECT_EQ(ProfileGetUnsigned(doc.get(), "S", "k", &value), c.result) << c.text;
    EXPECT_EQ(value, c.result == 1 ? c.value : 123u) << c.text;
  }
}

TEST(ProfileValuesTest, IntTable) {
  const struct {
    const char* text;
    int32_t result;
    int32_t value;
  } cases[] = {
      {"-2147483648", 1, std::numeric_limits<int32_t>::min()},
      {"2147483647", 1, 2147483647},
      {" -5 ", 1, -5},
      {"+5", 1, 5},
      {"2147483648", PROFILE_E_NOT_INT, 0},
      {"-2147483649", PROFILE_E_NOT_INT, 0},
      {"- 5", PROFILE_E_NOT_INT, 0},
      {"+-5", PROFILE_E_NOT_INT, 0},
      {"5.0", PROFILE_E_NOT_INT, 0},
  };
  testsupport::Document doc = NewDocument();
  for (const auto& c : cases) {
    ProfileSetText(doc.get(), "S", "k", c.text, 0, 0);
    int32_t value = 123;
    EXPECT_EQ(ProfileGetInt(doc.get(), "S", "k", &value), c.result) << c.text;
    EXPECT_EQ(value, c.result == 1 ? c.value : 123) << c.text;
  }
}

TEST(ProfileValuesTest, DoubleAndBoolTables) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* text;
    int32_t result;
    double value;
  } doubles[] = {
      {"inf", 1, inf},      {"+INF", 1, inf},         {"-Inf", 1, -inf},
      {"1.5", 1, 1.5},      {"-2.5e3", 1, -2500.0},   {"0x10", 1, 16.0},
      {"1.5x", PROFILE_E_NOT_DOUBLE, 0}, {"1e999", PROFILE_E_NOT_DOUBLE, 0},
      {"1,5", PROFILE_E_NOT_DOUBLE, 0},
  };
  testsupport::Document doc = NewDocument();
  for (const auto& c : doubles) {
    ProfileSetText(doc.get(), "S", "d", c.text, 0, 0);
    double value = 7.0;
    EXPECT_EQ(ProfileGetDouble(doc.get(), "S", "d", &value), c.result) << c.text;
    EXPECT_EQ(value, c.result == 1 ? c.value : 7.0) << c.text;
  }
  const struct {
    const char* text;
    int32_t result;
    int32_t value;
  } bools[] = {{"True", 1, 1}, {" false ", 1, 0}, {"TRUE", 1, 1}, {"yes", PROFILE_E_NOT_BOOL, 0},
               {"1", PROFILE_E_NOT_BOOL, 0}};
  for (const auto& c : bools) {
    ProfileSetText(doc.get(), "S", "b", c.text, 0, 0);
    int32_t value = 9;
    EXPECT_EQ(ProfileGetBool(doc.get(), "S", "b", &value), c.result) << c.text;
    EXPECT_EQ(value, c.result == 1 ? c.value : 9) << c.text;
  }
}

TEST(ProfileValuesTest, SettersWriteTheirFormats) {
  testsupport::Document doc = NewDocument();
  ProfileSetBool(doc.get(), "S", "b", 1);
  ProfileSetUnsigned(doc.get(), "S", "u", 4294967295u);
  ProfileSetInt(doc.get(), "S", "i", -17);
  ProfileSetDouble(doc.get(), "S", "d", 1.5);
  ProfileSetDouble(doc.get(), "S", "n", -0.000125);
  EXPECT_EQ(Dump(doc.get()),
            "[S]\nb=True\nu=4294967295\ni=-17\nd=1.50000000000000e+00\nn=-1.25000000000000e-04\n");
  double d = 0;
  ASSERT_EQ(ProfileGetDouble(doc.get(), "S", "n", &d), 1);
  EXPECT_EQ(d, -0.000125);
}

TEST(ProfileValuesTest, NamesThatCannotBeWrittenAreRefused) {
  testsupport::Document doc = NewDocument();
  const struct {
    const char* section;
    const char* key;
  } bad[] = {{"", "k"},   {"S", ""},    {"  ", "k"},  {"a]b", "k"}, {"S\nX", "k"},
             {"S", "a=b"}, {"S", "a:b"}, {"S", ";k"},  {"S", "[k"},  {"S", "k\rx"},
             {nullptr, "k"}};
  for (const auto& b : bad) {
    EXPECT_EQ(ProfileSetUnsigned(doc.get(), b.section, b.key, 1), PROFILE_E_BAD_NAME)
        << (b.section ? b.section : "null") << "/" << b.key;
  }
  EXPECT_EQ(ProfileSetText(doc.get(), "S", "k", "line\nbreak", 1, 0), PROFILE_E_BAD_NAME);
  EXPECT_EQ(ProfileSetText(doc.get(), "S", "k", "line\nbreak", 1, 1), 1);
  EXPECT_EQ(ProfileSectionCount(doc.get()), 1);
  EXPECT_EQ(ProfileSetWriteOptions(doc.get(), 80, 128, 0), PROFILE_E_NOT_INT);
}

TEST(ProfileValuesTest, LookupsIgnoreCaseAndBlanksUnlessCaseSensitive) {
  testsupport::Document doc = NewDocument();
  ProfileSetUnsigned(doc.get(), "Sec", "Key", 1);
  uint32_t v = 0;
  EXPECT_EQ(ProfileGetUnsigned(doc.get(), " SEC ", "key", &v), 1);
  ProfileSetUnsigned(doc.get(), "sec", "KEY", 2);
  EXPECT_EQ(Dump(doc.get()), "[Sec]\nKey=2\n");
  EXPECT_EQ(ProfileSetCaseSensitive(doc.get(), 1), 0);
  EXPECT_EQ(ProfileGetUnsigned(doc.get(), "sec", "Key", &v), 0);
  EXPECT_EQ(ProfileGetUnsigned(doc.get(), "Sec", "Key", &v), 1);
  ProfileSetUnsigned(doc.get(), "Sec", "key", 3);
  EXPECT_EQ(Dump(doc.get()), "[Sec]\nKey=2\nkey=3\n");
  // Back to ignoring case: the first of the two now wins.
  EXPECT_EQ(ProfileSetCaseSensitive(doc.get(), 0), 1);
  EXPECT_EQ(ProfileGetUnsigned(doc.get(), "SEC", "KEY", &v), 1);
  EXPECT_EQ(v, 2u);
}

TEST(ProfileValuesTest, RemovalKeepsFirstMatchSemantics) {
  testsupport::Document doc = NewDocument();
  ProfileSetMergeDuplicates(doc.get(), 0);
  for (uint32_t i = 0; i < 3; ++i) ProfileSetUnsigned(doc.get(), "S", "k", i);
  ProfileSetUnsigned(doc.get(), "S", "j", 9);
  ProfileSetUnsigned(doc.get(), "T", "k", 5);
  uint32_t v = 99;
  ASSERT_EQ(ProfileGetUnsigned(doc.get(), "S", "k", &v), 1);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(ProfileRemoveKey(doc.get(), "S", "k"), 1);
  ASSERT_EQ(ProfileGetUnsigned(doc.get(), "S", "k", &v), 1);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(ProfileKeyCount(doc.get(), "S"), 3);
  ASSERT_EQ(ProfileGetUnsigned(doc.get(), "S", "j", &v), 1);
  EXPECT_EQ(v, 9u);
  EXPECT_EQ(ProfileRemoveSection(doc.get(), "S"), 1);
  EXPECT_EQ(ProfileSectionExists(doc.get(), "S"), 0);
  ASSERT_EQ(ProfileGetUnsigned(doc.get(), "T", "k", &v), 1);
  EXPECT_EQ(v, 5u);
  EXPECT_EQ(ProfileRemoveSection(doc.get(), "S"), 0);
  EXPECT_EQ(ProfileRemoveKey(doc.get(), "T", "none"), 0);
}

TEST(ProfileValuesTest, TextCopyTruncatesAndTerminates) {
  testsupport::Document doc = NewDocument();
  ProfileSetText(doc.get(), "S", "k", "abcdef", 1, 0);
  char buffer[4] = "xyz";
  EXPECT_EQ(ProfileGetTextCopy(doc.get(), "S", "k", buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(ProfileGetTextCopy(doc.get(), "S", "missing", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(ProfileGetTextCopy(doc.get(), "S", "k", buffer, 0), PROFILE_E_INVALID);
}

TEST(ProfileValuesTest, ManyKeysKeepFirstMatchWithoutMerging) {
  // 100,000 keys with every name twice: the first of each pair must win.
  testsupport::Document doc = NewDocument();
  ProfileSetMergeDuplicates(doc.get(), 0);
  const int kKeys = 50000;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kKeys; ++i) {
      std::string key = "Key" + std::to_string(i);
      ASSERT_EQ(ProfileSetUnsigned(doc.get(), "S", key.c_str(), round * 1000000 + i), 1);
    }
  }
  EXPECT_EQ(ProfileKeyCount(doc.get(), "S"), 2 * kKeys);
  for (int i = 0; i < kKeys; i += 997) {
    std::string key = "KEY" + std::to_string(i);
    uint32_t v = 0;
    ASSERT_EQ(ProfileGetUnsigned(doc.get(), "s", key.c_str(), &v), 1);
    EXPECT_EQ(v, static_cast<uint32_t>(i));
  }
}

}  // namespace
