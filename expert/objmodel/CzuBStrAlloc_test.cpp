/*
 * Checks the block layout, the size limits and the failure paths of the allocator, then the
 * ownership and comparison rules of CzuBStr. ExpectBlock reads the raw words around the
 * characters, so a layout change shows up here even if BStrLen still agrees with itself. Simulated
 * failures last for one scope each, which keeps them from reaching later allocations.
 */
#include "expert/objmodel/CzuBStrAlloc.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "expert/objmodel/AllocationFaults.h"

namespace {

using zu::objmodel::ScopedAllocationFailure;

// The block exactly as the host sees it: length word, characters, zero word.
void ExpectBlock(const wchar_t* bstr, const std::wstring& text) {
  ASSERT_NE(bstr, nullptr);
  const auto* words = reinterpret_cast<const uint32_t*>(bstr) - 1;
  EXPECT_EQ(words[0], text.size());
  EXPECT_EQ(std::wmemcmp(bstr, text.data(), text.size()), 0);
  // For "INSTR" words[0] is 5, words[1] to words[5] hold the characters and words[6] is the
  // terminator, so the block needs at least 4 * 7 = 28 bytes.
  EXPECT_EQ(words[1 + text.size()], 0u);
  // malloc'ed from the length word, so the host can free() it; big enough for the layout.
  EXPECT_GE(malloc_usable_size(const_cast<uint32_t*>(words)), 4 * (text.size() + 2));
}

TEST(CzuBStrAlloc, AllocBStrCopiesTextsIntoBlocks) {
  for (const std::wstring text : {L"", L"x", L"INSTR", L"GPIB0::5::INSTR \u00e9\U0001F600"}) {
    wchar_t* bstr = AllocBStr(text.c_str());
    ExpectBlock(bstr, text);
    EXPECT_EQ(BStrLen(bstr), text.size());
    // The host frees with its own code: plain free() of the whole block.
    std::free(reinterpret_cast<uint32_t*>(bstr) - 1);
  }
  EXPECT_EQ(AllocBStr(nullptr), nullptr);
  EXPECT_EQ(BStrLen(nullptr), 0u);
  FreeBStr(nullptr);
}

TEST(CzuBStrAlloc, AllocBStrLenCopiesOrLeavesForTheCaller) {
  // Seven characters are passed explicitly; AllocBStr would measure this text with wcslen and stop
  // at 3.
  const wchar_t text[] = L"abc\0def";  // embedded zero is kept: the length rules
  wchar_t* copied = AllocBStrLen(text, 7);
  ExpectBlock(copied, std::wstring(text, 7));
  FreeBStr(copied);

  wchar_t* blank = AllocBStrLen(nullptr, 3);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(BStrLen(blank), 3u);
  EXPECT_EQ(blank[3], L'\0') << "terminated even before the caller fills it";
  std::wmemcpy(blank, L"xyz", 4);  // the caller writes characters and terminator
  ExpectBlock(blank, L"xyz");
  FreeBStr(blank);
}

// Each of these lengths is turned down before malloc is reached, so the test never asks for
// gigabytes of memory.
TEST(CzuBStrAlloc, SizesThatDoNotFitGiveNull) {
  struct Case {
    uint32_t length;
    const char* why;
  } cases[] = {
      {0xFFFFFFFFu, "the reserved length"},
      {0x3FFFFFFFu, "4 * (length + 2) overflows 32 bits"},
      {0x3FFFFFFEu, "exactly 2^32 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(AllocBStrLen(nullptr, c.length), nullptr) << c.why;
}

TEST(CzuBStrAlloc, AllocationFailureGivesNull) {
  {
    ScopedAllocationFailure fail(1);
    EXPECT_EQ(AllocBStr(L"abc"), nullptr);
    EXPECT_TRUE(fail.fired());
  }
  {
    // The constructor allocates through AllocBStr, so the same simulated failure arrives as an
    // exception instead of null.
    ScopedAllocationFailure fail(1);
    EXPECT_THROW(CzuBStr text(L"abc"), std::bad_alloc);
  }
  {
    ScopedAllocationFailure fail(1);
    EXPECT_THROW(zu::objmodel::AllocBStrOrThrow(L"abc"), std::bad_alloc);
  }
}

TEST(CzuBStr, OwnsOneValue) {
  CzuBStr text(L"COM1");
  EXPECT_EQ(text.Length(), 4u);
  CzuBStr copy(text);
  EXPECT_NE(copy.get(), text.get());
  EXPECT_TRUE(copy == text);

  // Between Detach and Attach the raw pointer is the only handle on the block; attaching it again
  // gives the duty to free it back to copy.
  wchar_t* detached = copy.Detach();
  EXPECT_TRUE(copy.IsNull());
  EXPECT_EQ(copy.Length(), 0u);
  copy.Attach(detached);
  EXPECT_EQ(copy.get(), detached);
  copy.Attach(AllocBStr(L"COM2"));  // frees the old value (ASan would see a leak otherwise)
  EXPECT_TRUE(copy != text);

  CzuBStr moved(std::move(copy));
  EXPECT_TRUE(copy.IsNull());
  EXPECT_EQ(BStrLen(moved.get()), 4u);
  // Assignment makes a second block, so text and moved compare equal by content and each frees its
  // own.
  text = moved;
  EXPECT_TRUE(text == moved);
}

// A null pointer leaves the value null, while L"" allocates a block of length 0, so the two must
// compare unequal in both directions.
TEST(CzuBStr, ComparesWithWcscmpAndNullEqualsOnlyNull) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    bool equal;
  } cases[] = {
      {nullptr, nullptr, true}, {nullptr, L"", false}, {L"", nullptr, false},
      {L"", L"", true},         {L"ab", L"ab", true},  {L"ab", L"AB", false},
      {L"ab", L"abc", false},
  };
  for (const Case& c : cases) {
    const CzuBStr a(c.a), b(c.b);
    EXPECT_EQ(a == b, c.equal) << (c.a ? "a" : "null") << " vs " << (c.b ? "b" : "null");
  }
}

}  // namespace
