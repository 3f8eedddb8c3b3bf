/*
 * Follows an error from its first recording in a status to its throw as a C++ exception. The tests
 * fill a status through the standard reports or by hand, then check its code, its JSON text and,
 * where buffer handling matters, its address and capacity. Two replacement allocators reach paths
 * the default one does not: one refuses to grow past 512 bytes, the other merely has a different
 * address. Detail is written after the status has taken a code, because the writer starts from a
 * cursor inside the report.
 */
#include "foundation/err/ErrorStatus.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "foundation/err/DetailWriter.h"
#include "foundation/err/Exception.h"
#include "foundation/err/StandardReports.h"
#include "foundation/err/ThrowOnErrorStatus.h"

namespace zuerr {
namespace {

const ErrorSite kSite{"zuafa/internal/FileLockImpl", 218, kComponent, kOsFaultConstant};

// A status without a report has a null text, and building a std::string from null is undefined, so
// null becomes "".
std::string Text(const ErrorStatus& status) {
  return status.json() != nullptr ? status.json() : "";
}

TEST(ErrorStatusTest, ErrnoReportHasItsMembersInOrderWithoutSpaces) {
  ErrorStatus status;
  ReportErrno(status, kOsFault, kSite, ENOENT);
  EXPECT_EQ(status.code(), kOsFault);
  // The code 2 and its message are what Linux gives for ENOENT, so this literal depends on the
  // platform's C library.
  EXPECT_EQ(Text(status),
            R"({"error_constant":"zuapalerr_osFault","file":"zuafa/internal/FileLockImpl",)"
            R"("line":218,"component":"zuVISAsys","internal_error":{"api":"errno","code":2,)"
            R"("string":"No such file or directory"}})");
  // The report fits the 512-byte buffer, so index 511 is its last byte and holds the 'J' that
  // marks the end of the free room.
  EXPECT_EQ(status.capacity(), 512u);
  EXPECT_EQ(status.json()[511], 'J');
}

TEST(ErrorStatusTest, FirstErrorWinsAndAWarningGivesWay) {
  ErrorStatus status;
  ReportErrno(status, kInsufficientPermissions, kSite, EACCES);
  const std::string first = Text(status);
  // SetError refuses this second error, and ReportErrno then returns before writing detail, so the
  // first text stays the same byte for byte.
  ReportErrno(status, kOsFault, kSite, EIO);
  EXPECT_EQ(status.code(), kInsufficientPermissions);
  EXPECT_EQ(Text(status), first);
  EXPECT_FALSE(status.SetCode(5));  // never back to a warning

  // Positive codes act as warnings: the first one blocks a later warning but not an error.
  ErrorStatus warned;
  EXPECT_TRUE(warned.SetCode(3));
  EXPECT_FALSE(warned.SetCode(4));  // the first warning stays
  ASSERT_NE(warned.DetailCursor(), nullptr);
  // Gives the warning a detail of its own, so the parse below can show that the error's report
  // replaces it instead of adding to it.
  DetailWriter(warned, warned.DetailCursor()).String("hint", "stale");
  EXPECT_TRUE(warned.SetError(kOsFault, kSite));
  EXPECT_EQ(warned.code(), kOsFault);
  EXPECT_EQ(nlohmann::json::parse(Text(warned)).count("hint"), 0u);
}

TEST(ErrorStatusTest, LongReportsGrowToPowersOfTwoAndStayIntact) {
  // With the site's members added, 600 characters overflow 512 bytes and need 1024; 3000 overflow
  // 2048 and need 4096.
  for (size_t length : {600u, 3000u}) {
    ErrorStatus status;
    ASSERT_TRUE(status.SetError(kOsFault, kSite));
    const std::string longText(length, 'z');
    DetailWriter writer(status, status.DetailCursor());
    writer.Object("zuafa_debug").String("path", longText.c_str()).Unsigned("n", 7);
    EXPECT_TRUE(writer.ok());
    const unsigned expected = length < 1000 ? 1024u : 4096u;
    EXPECT_EQ(status.capacity(), expected);
    EXPECT_EQ(status.json()[status.capacity() - 1], 'J');
    const auto parsed = nlohmann::json::parse(Text(status));
    EXPECT_EQ(parsed.at("zuafa_debug").at("path"), longText);
    EXPECT_EQ(parsed.at("zuafa_debug").at("n"), 7);
    // The line number was written before the buffer grew, so finding it here shows that growth
    // keeps the earlier members.
    EXPECT_EQ(parsed.at("line"), 218);
  }
}

// An allocator that refuses to go beyond one 512-byte buffer.
bool SmallOnly(ErrorStatus& status, unsigned size) {
  if (size > 512) return false;
  return ErrorStatus::DefaultReallocate(status, size);
}

TEST(ErrorStatusTest, OutOfMemoryKeepsTheCodeAndValidText) {
  ErrorStatus status(SmallOnly);
  bool complete = true;
  // This short site fits in 512 bytes, so the report is complete and the failure below comes from
  // the detail alone.
  ASSERT_TRUE(status.SetError(kOsFault, kSite, &complete));
  EXPECT_TRUE(complete);
  const std::string huge(1000, 'h');
  DetailWriter writer(status, status.DetailCursor());
  // The 1000-character value cannot fit. The small "after" member would, but a writer that has
  // failed skips what follows, so neither key appears.
  writer.String("huge", huge.c_str()).Int("after", 1);
  EXPECT_FALSE(writer.ok());
  EXPECT_EQ(status.code(), kOsFault);
  const auto parsed = nlohmann::json::parse(Text(status));
  EXPECT_EQ(parsed.count("huge"), 0u);
  EXPECT_EQ(parsed.count("after"), 0u);

  ErrorStatus cramped(SmallOnly);
  const std::string longFile(600, 'f');
  complete = true;
  // The file name alone exceeds the buffer. SetError still returns true and keeps the code; the
  // flag tells the caller that the report was cut down. An empty text would fail the accept check,
  // so some valid JSON must remain.
  EXPECT_TRUE(
      cramped.SetError(kOsFault, ErrorSite{longFile.c_str(), 1, kComponent, nullptr}, &complete));
  EXPECT_FALSE(complete);
  EXPECT_EQ(cramped.code(), kOsFault);
  EXPECT_TRUE(nlohmann::json::accept(Text(cramped)));
}

TEST(ErrorStatusTest, SiteWithoutConstantOmitsTheMember) {
  ErrorStatus status;
  status.SetError(-1, ErrorSite{"src", 9, kComponent, nullptr});
  EXPECT_EQ(Text(status), R"({"file":"src","line":9,"component":"zuVISAsys"})");
}

// Does the same work as the default allocator, but its different address makes the two statuses'
// allocators unequal, which forces a copy.
bool OtherAllocator(ErrorStatus& status, unsigned size) {
  return ErrorStatus::DefaultReallocate(status, size);
}

TEST(ErrorStatusTest, TakeFromMovesTheBufferOrCopiesTheText) {
  ErrorStatus source;
  ReportErrno(source, kOsFault, kSite, EIO);
  const std::string text = Text(source);
  // Kept to tell a move from a copy: the same address afterwards means the buffer itself changed
  // hands.
  const char* buffer = source.json();

  ErrorStatus same;
  EXPECT_TRUE(same.TakeFrom(source));
  EXPECT_EQ(same.json(), buffer);
  EXPECT_EQ(source.json(), nullptr);

  ErrorStatus other(OtherAllocator);
  EXPECT_TRUE(other.TakeFrom(same));
  EXPECT_EQ(Text(other), text);
  EXPECT_NE(other.json(), same.json());

  // A status that already holds an error refuses to take another, just as SetCode and SetError do.
  ErrorStatus alreadyFailed;
  alreadyFailed.SetCode(kMemoryFull);
  EXPECT_FALSE(alreadyFailed.TakeFrom(other));
  EXPECT_EQ(alreadyFailed.code(), kMemoryFull);
}

TEST(ErrorStatusTest, MemoryFullCarriesNoDetail) {
  ErrorStatus status;
  ReportMemoryFull(status);
  EXPECT_EQ(Text(status),
            R"({"error_constant":"zuapalerr_memoryFull","file":"zuhtl/err/Allocator",)"
            R"("line":32,"component":"zuVISAsys"})");
}

TEST(ThrowOnErrorStatusTest, ThrowsTheReportOnlyForErrors) {
  bool thrown = false;
  try {
    // The throw comes from this object's destructor at the end of the try block, after ReportErrno
    // has returned normally.
    ThrowOnErrorStatus scope;
    ReportErrno(scope, kOsFault, kSite, EIO);
  } catch (const Exception& e) {
    thrown = true;
    EXPECT_EQ(e.code(), kOsFault);
    const auto parsed = nlohmann::json::parse(e.what());
    EXPECT_EQ(parsed.at("internal_error").at("code"), EIO);
    // Equal text at a different address shows that the copy owns its own buffer and can outlive
    // the original.
    const Exception copy(e);
    EXPECT_STREQ(copy.what(), e.what());
    EXPECT_NE(copy.what(), e.what());
  }
  EXPECT_TRUE(thrown);
  EXPECT_NO_THROW({
    ThrowOnErrorStatus scope;
    scope.status().SetCode(2);  // a warning is not thrown
  });
}

TEST(ThrowOnErrorStatusTest, StaysQuietWhileAnotherExceptionPropagates) {
  try {
    ThrowOnErrorStatus scope;
    ReportErrno(scope, kOsFault, kSite, EIO);
    // Unwinding destroys the scope with one exception in flight against zero at its start, so it
    // stays silent. Throwing there would end the program through std::terminate.
    throw std::runtime_error("first");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
}

TEST(ExceptionTest, IsAStdExceptionWithEmptyTextWhenThereIsNoReport) {
  ErrorStatus bare;
  // Setting only a code creates no report, which is the case where what() must return "" and not
  // null.
  bare.SetCode(-3);
  const Exception e(bare);
  const std::exception& asStd = e;
  EXPECT_STREQ(asStd.what(), "");
  EXPECT_EQ(e.code(), -3);
}

}  // namespace
}  // namespace zuerr
