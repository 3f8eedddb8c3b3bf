/*
 * Checks the bag through its public calls, with Snapshot as the main tool: it turns tags, types,
 * values and marks into one string, so comparing the text before and after a call shows that
 * nothing changed. BagTest gives each test a fresh bag. ForeignBag wraps a real bag but can hide
 * IvqSysPropertyBag2 or fail the reads of one tag, which drives the different paths of CopyFrom.
 * ScopedAllocationFailure makes a chosen allocation fail, and one test walks it through a table of
 * operations.
 */
#include "expert/objmodel/CvqDynamicPropertyBag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "expert/objmodel/AllocationFaults.h"
#include "expert/objmodel/Enumerators.h"
#include "zuvisa/InterfaceIds.h"
#include "expert/objmodel/Timestamp.h"

namespace {

using zu::objmodel::CreatePropertyBag;
using zu::objmodel::ScopedAllocationFailure;

constexpr PropertyTag kName = 0x101D000;
constexpr PropertyTag kKind = 0x1002000;
constexpr PropertyTag kFlag = 0x1001000;
constexpr PropertyTag kModelNumber = 0x10A1000;
// No test stores a value under this tag. It therefore also serves as the failing tag of a
// ForeignBag that should never fail.
constexpr PropertyTag kAbsent = 0x7777;

// The bytes all differ, so a swapped or dropped part shows. Snapshot prints only the first field
// and the last byte, here 16909060 and 16.
constexpr GUID kSomeGuid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};

// Takes over the caller's reference and releases it. Null gives an empty set, which lets callers
// pass on the result of a GetModifiedTags that found no marks. Order and duplicates are lost in
// the set, so tests of order read the enumerator directly.
std::set<PropertyTag> Drain(IvqSysEnumPropertyTag* tags) {
  std::set<PropertyTag> all;
  if (tags == nullptr) return all;
  PropertyTag tag = 0;
  uint32_t fetched = 0;
  while (tags->Next(1, &tag, &fetched) == S_OK) all.insert(tag);
  tags->Release();
  return all;
}

// Everything a host can see of a bag, as text, read through the bag's interface.
std::string Snapshot(IvqSysPropertyBag2* bag) {
  std::ostringstream out;
  IvqSysEnumPropertyTag* tags = nullptr;
  EXPECT_EQ(bag->GetTags(&tags), S_OK);
  for (PropertyTag tag : Drain(tags)) {
    int32_t type = 0;
    bag->GetType(tag, &type);
    out << std::hex << tag << std::dec << ":" << type << "=";
    // The cases are the type numbers that GetType returns. They decide which getter is used, since
    // a getter for another type would only report a mismatch.
    switch (type) {
      case 1: { int32_t v = 0; bag->GetBool(tag, &v); out << v; break; }
      case 2: { int32_t v = 0; bag->GetLong(tag, &v); out << v; break; }
      case 3: { uint32_t v = 0; bag->GetULong(tag, &v); out << v; break; }
      case 4: { double v = 0; bag->GetDouble(tag, &v); out << v; break; }
      case 5: { GUID v{}; bag->GetGuid(tag, &v); out << v.Data1 << "-" << int(v.Data4[7]); break; }
      case 6: {
        CzuBStr v;
        bag->GetString(tag, &v);
        // A null string prints differently from an empty one, so a copy that confuses the two
        // changes the snapshot.
        out << (v.IsNull() ? std::string("(null)") : std::string(v.get(), v.get() + v.Length()));
        break;
      }
      case 7: { vqSysAttrTimestampUTC v{}; bag->GetTimestamp(tag, &v); out << v.seconds << "." << v.fraction; break; }
    }
    out << ";";
  }
  IvqSysEnumPropertyTag* marked = nullptr;
  // The result is ignored because S_FALSE is normal here: `marked` stays null and the list after
  // "marked:" is empty.
  bag->GetModifiedTags(&marked);
  out << " marked:";
  for (PropertyTag tag : Drain(marked)) out << std::hex << tag << ",";
  return out.str();
}

class BagTest : public ::testing::Test {
 protected:
  // CreatePropertyBag hands over one reference and the pointer takes it without adding another;
  // the count of 1 checked in the QueryInterface test depends on that.
  BagTest() : bag(CreatePropertyBag()) {}
  ZUComPtr<CvqDynamicPropertyBag> bag;
};

TEST_F(BagTest, EveryTypeRoundTrips) {
  // Each tag equals the type number its value should get, which lets the loop at the end compare
  // GetType with the tag itself.
  ASSERT_EQ(bag->SetBool(1, 5), S_OK);
  ASSERT_EQ(bag->SetLong(2, -7), S_OK);
  // The largest unsigned value would come back as -1 if it passed through a signed long and were
  // widened.
  ASSERT_EQ(bag->SetULong(3, 0xFFFFFFFFu), S_OK);
  ASSERT_EQ(bag->SetDouble(4, 2.5), S_OK);
  ASSERT_EQ(bag->SetGuid(5, kSomeGuid), S_OK);
  ASSERT_EQ(bag->SetString(6, L"GPIB0::5::INSTR"), S_OK);
  // The fraction comes first in the initializer: 42 is the fraction and 3 the seconds, as the
  // checks below confirm.
  ASSERT_EQ(bag->SetTimestamp(7, {42, 3}), S_OK);

  int32_t flag = 0, number = 0, type = 0;
  uint32_t unsignedNumber = 0;
  double real = 0;
  GUID id{};
  CzuBStr text;
  vqSysAttrTimestampUTC stamp{};
  EXPECT_EQ(bag->GetBool(1, &flag), S_OK);
  EXPECT_EQ(flag, 1) << "stored as 0 or 1";
  EXPECT_EQ(bag->GetLong(2, &number), S_OK);
  EXPECT_EQ(number, -7);
  EXPECT_EQ(bag->GetULong(3, &unsignedNumber), S_OK);
  EXPECT_EQ(unsignedNumber, 0xFFFFFFFFu);
  EXPECT_EQ(bag->GetDouble(4, &real), S_OK);
  EXPECT_EQ(real, 2.5);
  EXPECT_EQ(bag->GetGuid(5, &id), S_OK);
  EXPECT_EQ(id, kSomeGuid);
  EXPECT_EQ(bag->GetString(6, &text), S_OK);
  EXPECT_EQ(std::wstring(text.get()), L"GPIB0::5::INSTR");
  EXPECT_EQ(text.Length(), 15u);
  EXPECT_EQ(bag->GetTimestamp(7, &stamp), S_OK);
  EXPECT_EQ(stamp.seconds, 3);
  EXPECT_EQ(stamp.fraction, 42u);
  for (PropertyTag tag = 1; tag <= 7; ++tag) {
    EXPECT_EQ(bag->GetType(tag, &type), S_OK);
    EXPECT_EQ(type, static_cast<int32_t>(tag));
    EXPECT_EQ(bag->HasTag(tag), S_OK);
  }
  EXPECT_EQ(bag->HasTag(kAbsent), S_FALSE) << "absence is no error";
  EXPECT_EQ(bag->GetType(kAbsent, &type), VQ_E_PROPERTY_NOT_FOUND);
  EXPECT_EQ(bag->Reserved3(), E_NOTIMPL);
}

TEST_F(BagTest, StringsAreCopiesBothWays) {
  std::wstring source = L"alias";
  ASSERT_EQ(bag->SetString(kName, source.c_str()), S_OK);
  // Changes the caller's buffer after the set. A bag that had kept the pointer would now return
  // "Xlias".
  source[0] = L'X';
  CzuBStr first, second;
  ASSERT_EQ(bag->GetString(kName, &first), S_OK);
  ASSERT_EQ(bag->GetString(kName, &second), S_OK);
  // Two reads must give separate allocations, since each caller owns and frees its own string.
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(std::wstring(first.get()), L"alias");
  // An empty string is a value of its own and must not come back as null.
  ASSERT_EQ(bag->SetString(kName, L""), S_OK);
  CzuBStr empty;
  ASSERT_EQ(bag->GetString(kName, &empty), S_OK);
  EXPECT_FALSE(empty.IsNull());
  EXPECT_EQ(empty.Length(), 0u);
}

// One tag holds a string; a set of any other type is refused and changes nothing.
TEST_F(BagTest, SetOfAnotherTypeIsRefused) {
  ASSERT_EQ(bag->SetString(kName, L"keep"), S_OK);
  // With the marks cleared, a refused set that still marked the tag would show up in the snapshot.
  ASSERT_EQ(bag->ClearAllModified(), S_OK);
  const std::string before = Snapshot(bag.get());
  const std::function<HRESULT()> sets[] = {
      [&] { return bag->SetBool(kName, 1); },   [&] { return bag->SetLong(kName, 1); },
      [&] { return bag->SetULong(kName, 1); },  [&] { return bag->SetDouble(kName, 1); },
      [&] { return bag->SetGuid(kName, kSomeGuid); },
      [&] { return bag->SetTimestamp(kName, {0, 1}); },
  };
  // These six are all the setters except SetString. The check runs after each of them, so a change
  // by one is not hidden by the next.
  for (const auto& set : sets) {
    EXPECT_EQ(set(), VQ_E_PROPERTY_TYPE_MISMATCH);
    EXPECT_EQ(Snapshot(bag.get()), before);
  }
}

TEST_F(BagTest, GetErrorsAndWhatTheOutValueHolds) {
  ASSERT_EQ(bag->SetLong(kKind, 3), S_OK);
  struct Case {
    PropertyTag tag;
    HRESULT result;
  } cases[] = {{kAbsent, VQ_E_PROPERTY_NOT_FOUND}, {kKind, VQ_E_PROPERTY_TYPE_MISMATCH}};
  // Both ways to fail, a missing tag and a tag of another type, must treat the out values alike.
  // Each out value starts with something recognizable, so both an overwrite and a missing reset
  // are seen.
  for (const Case& c : cases) {
    int32_t flag = 9;
    EXPECT_EQ(bag->GetBool(c.tag, &flag), c.result);
    EXPECT_EQ(flag, 0) << "GetBool writes 0 on failure";
    uint32_t number = 9;
    EXPECT_EQ(bag->GetULong(c.tag, &number), c.result);
    EXPECT_EQ(number, 9u) << "other getters leave it";
    double real = 9;
    EXPECT_EQ(bag->GetDouble(c.tag, &real), c.result);
    EXPECT_EQ(real, 9.0);
    GUID id = kSomeGuid;
    EXPECT_EQ(bag->GetGuid(c.tag, &id), c.result);
    EXPECT_EQ(id, kSomeGuid);
    CzuBStr text(L"mine");
    EXPECT_EQ(bag->GetString(c.tag, &text), c.result);
    EXPECT_EQ(std::wstring(text.get()), L"mine");
    vqSysAttrTimestampUTC stamp{1, 2};
    EXPECT_EQ(bag->GetTimestamp(c.tag, &stamp), c.result);
    EXPECT_EQ(stamp.seconds, 2);
    vqSysTimestampFields fields{1, 1, 1, 1, 1, 1};
    // The fields are reset to -1 even on failure, while GetTimestamp above leaves its out value
    // alone.
    EXPECT_EQ(bag->GetTimestampFields(c.tag, &fields), c.result);
    EXPECT_EQ(fields.year, -1);
    EXPECT_EQ(fields.second, -1);
  }
  int32_t number = 0;
  // The null check comes before the lookup, so even a tag that exists gives E_POINTER.
  EXPECT_EQ(bag->GetLong(kKind, nullptr), E_POINTER);
  EXPECT_EQ(bag->GetLong(kAbsent, &number), VQ_E_PROPERTY_NOT_FOUND);
}

TEST_F(BagTest, TimestampFieldsAreUtc) {
  // 2024-02-29 12:34:56 UTC, with half a second that the fields drop.
  ASSERT_EQ(bag->SetTimestamp(7, {0x8000000000000000ull, 2082844800LL + 1709210096LL}), S_OK);
  // The first term of the sum shifts a count of seconds from 1970 to one from 1904, the start that
  // the stored seconds use. The top bit of the 64-bit fraction is worth one half.
  vqSysTimestampFields fields{};
  ASSERT_EQ(bag->GetTimestampFields(7, &fields), S_OK);
  EXPECT_EQ(fields.year, 2024);
  EXPECT_EQ(fields.month, 2);
  EXPECT_EQ(fields.day, 29);
  EXPECT_EQ(fields.hour, 12);
  EXPECT_EQ(fields.minute, 34);
  EXPECT_EQ(fields.second, 56);
  EXPECT_EQ(bag->GetTimestampFields(7, nullptr), E_POINTER);
  // A value the calendar cannot hold: fields stay -1, the read itself succeeds.
  ASSERT_EQ(bag->SetTimestamp(8, {0, INT64_MAX}), S_OK);
  // `fields` still holds the date read above, so finding -1 proves that the call reset it.
  ASSERT_EQ(bag->GetTimestampFields(8, &fields), S_OK);
  EXPECT_EQ(fields.year, -1);
  EXPECT_EQ(fields.month, -1);
}

TEST_F(BagTest, ModifiedMarks) {
  EXPECT_EQ(bag->ClearAllModified(), S_FALSE);
  // A pointer that is neither null nor valid shows that the call itself writes null when there is
  // nothing to list.
  IvqSysEnumPropertyTag* marked = reinterpret_cast<IvqSysEnumPropertyTag*>(1);
  EXPECT_EQ(bag->GetModifiedTags(&marked), S_FALSE);
  EXPECT_EQ(marked, nullptr);
  EXPECT_EQ(bag->GetModifiedTags(nullptr), E_POINTER);

  ASSERT_EQ(bag->SetLong(kKind, 3), S_OK);
  ASSERT_EQ(bag->SetBool(kFlag, 0), S_OK);
  ASSERT_EQ(bag->ClearAllModified(), S_OK);
  ASSERT_EQ(bag->SetLong(kKind, 3), S_OK);  // the same value still marks
  ASSERT_EQ(bag->GetModifiedTags(&marked), S_OK);
  EXPECT_EQ(Drain(marked), std::set<PropertyTag>{kKind});

  // Marks a tag whose value is not set again, so both tags are marked when the table below starts.
  ASSERT_EQ(bag->MarkModified(kFlag), S_OK);
  EXPECT_EQ(bag->MarkModified(kAbsent), VQ_E_PROPERTY_NOT_FOUND);

  // The rows run in order on the same bag and depend on each other: the first removes the mark
  // that the second then finds gone, and the last removes the final mark, which turns marksRemain
  // to 0.
  struct Case {
    PropertyTag tag;
    HRESULT result;
    int32_t marksRemain;
  } cases[] = {
      {kKind, S_OK, 1},                      // kFlag still marked
      {kKind, S_FALSE, 1},                   // no longer marked
      {kAbsent, VQ_E_PROPERTY_NOT_FOUND, 1},  // out-value written in every case
      {kFlag, S_OK, 0},
  };
  for (const Case& c : cases) {
    // 7 is never a valid answer, so a call that forgets to write the value is noticed.
    int32_t marksRemain = 7;
    EXPECT_EQ(bag->ClearModified(c.tag, &marksRemain), c.result) << std::hex << c.tag;
    EXPECT_EQ(marksRemain, c.marksRemain) << std::hex << c.tag;
  }
  // marksRemain is optional; passing null must not change the result.
  EXPECT_EQ(bag->ClearModified(kFlag, nullptr), S_FALSE);
}

TEST_F(BagTest, RemoveAndClearTakeMarksWithThem) {
  ASSERT_EQ(bag->SetLong(kKind, 3), S_OK);
  ASSERT_EQ(bag->SetString(kName, L"x"), S_OK);
  ASSERT_EQ(bag->Remove(kKind), S_OK);
  // The tag is gone and not merely unmarked: an entry that had only lost its mark would answer
  // S_FALSE.
  EXPECT_EQ(bag->ClearModified(kKind, nullptr), VQ_E_PROPERTY_NOT_FOUND);
  EXPECT_EQ(bag->Remove(kKind), VQ_E_PROPERTY_NOT_FOUND);
  // Tags print in hexadecimal, followed by the type number and the value. Only the remaining tag
  // is listed, with the mark it got from being set.
  EXPECT_EQ(Snapshot(bag.get()), "101d000:6=x; marked:101d000,");
  ASSERT_EQ(bag->Clear(), S_OK);
  EXPECT_EQ(Snapshot(bag.get()), " marked:");
  EXPECT_EQ(bag->Clear(), S_OK);
}

// A bag keeps an item's worth of values in itself and the rest on the heap; values removed
// and set again reuse their places. Whatever mix of the two a bag holds, every value reads
// back, every copy is whole, and nothing leaks (the sanitizer builds check that).
TEST_F(BagTest, ValuesBeyondAnItemsRoomAndPlacesReused) {
  constexpr PropertyTag kCount = 150;
  // Gives each tag its own text, so a value read from the wrong place is recognized.
  auto text = [](PropertyTag tag) { return L"value " + std::to_wstring(tag); };
  for (int round = 0; round < 3; ++round) {
    for (PropertyTag tag = kCount; tag > 0; --tag) {  // descending: every insertion shifts
      // These tags hold timestamps from the previous round, and a set of another type would be
      // refused, so they have to be removed first. In round 0 they do not exist yet.
      if (round > 0 && tag % 3 == 1) {
        ASSERT_EQ(bag->Remove(tag), S_OK);  // a timestamp since the last round
      }
      if (tag % 2 == 0) {
        ASSERT_EQ(bag->SetString(tag, text(tag + round).c_str()), S_OK);
      } else {
        ASSERT_EQ(bag->SetULong(tag, tag + round), S_OK);
      }
    }
    // Takes out every third tag, 50 of the 150, leaving gaps spread over the whole range. The next
    // loop fills them with values of another type.
    for (PropertyTag tag = 1; tag <= kCount; tag += 3) ASSERT_EQ(bag->Remove(tag), S_OK);
    for (PropertyTag tag = 1; tag <= kCount; tag += 3) {
      ASSERT_EQ(bag->SetTimestamp(tag, {tag, static_cast<int64_t>(round)}), S_OK);
    }
  }
  ZUComPtr<IvqSysPropertyBag> clone;
  ASSERT_EQ(bag->Clone(clone.Receive()), S_OK);
  ZUComPtr<CvqDynamicPropertyBag> copy(CreatePropertyBag());
  ASSERT_EQ(copy->SetLong(kCount + 1, 7), S_OK);  // replaced by the copy
  ASSERT_EQ(copy->CopyFrom(bag.get()), S_OK);
  // Copying a bag into itself must rebuild it from its own values without losing any of them.
  ASSERT_EQ(bag->CopyFrom(bag.get()), S_OK);
  for (IvqSysPropertyBag* reader : {static_cast<IvqSysPropertyBag*>(bag.get()), clone.get(),
                                    static_cast<IvqSysPropertyBag*>(copy.get())}) {
    EXPECT_EQ(reader->HasTag(kCount + 1), S_FALSE);
    for (PropertyTag tag = 1; tag <= kCount; ++tag) {
      // The expected values are those of round 2. Tag 7 holds the timestamp with fraction 7 and
      // seconds 2, tag 6 the text "value 8", and tag 9 the number 11.
      if (tag % 3 == 1) {
        vqSysAttrTimestampUTC stamp{};
        // The loop sees plain IvqSysPropertyBag pointers, and GetTimestamp belongs to the second
        // interface, so it has to be asked for.
        ZUComPtr<IvqSysPropertyBag2> reader2;
        ASSERT_EQ(reader->QueryInterface(IID_IvqSysPropertyBag2,
                                         reinterpret_cast<void**>(reader2.Receive())),
                  S_OK);
        ASSERT_EQ(reader2->GetTimestamp(tag, &stamp), S_OK) << tag;
        EXPECT_EQ(stamp.fraction, tag);
        EXPECT_EQ(stamp.seconds, 2);
      } else if (tag % 2 == 0) {
        CzuBStr value;
        ASSERT_EQ(reader->GetString(tag, &value), S_OK) << tag;
        EXPECT_EQ(std::wstring(value.get()), text(tag + 2));
      } else {
        uint32_t value = 0;
        ASSERT_EQ(reader->GetULong(tag, &value), S_OK) << tag;
        EXPECT_EQ(value, tag + 2);
      }
    }
  }
}

TEST_F(BagTest, TagsAscending) {
  // Inserted out of order and with both ends of the range. 0 and 0xFFFFFFFF are ordinary tags, and
  // a signed comparison would wrongly put the latter first.
  for (PropertyTag tag : {0x4000u, 0x10u, 0xFFFFFFFFu, 0u}) ASSERT_EQ(bag->SetULong(tag, 1), S_OK);
  IvqSysEnumPropertyTag* tags = nullptr;
  ASSERT_EQ(bag->GetTags(&tags), S_OK);
  PropertyTag out[5] = {};
  uint32_t fetched = 0;
  // Asking for five when four exist gives S_FALSE with four tags delivered. A reader that stops at
  // S_FALSE without looking at the count would lose them.
  EXPECT_EQ(tags->Next(5, out, &fetched), S_FALSE);
  tags->Release();
  ASSERT_EQ(fetched, 4u);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], 0x10u);
  EXPECT_EQ(out[2], 0x4000u);
  EXPECT_EQ(out[3], 0xFFFFFFFFu);
  EXPECT_EQ(bag->GetTags(nullptr), E_POINTER);
}

TEST_F(BagTest, TagListIsACopy) {
  ASSERT_EQ(bag->SetULong(1, 1), S_OK);
  IvqSysEnumPropertyTag* tags = nullptr;
  ASSERT_EQ(bag->GetTags(&tags), S_OK);
  // Added after the list was made, so it must not appear in it.
  ASSERT_EQ(bag->SetULong(2, 1), S_OK);
  bag.Reset();  // the enumerator owns its copy
  EXPECT_EQ(Drain(tags), std::set<PropertyTag>{1});
}

TEST_F(BagTest, CloneCopiesValuesWithoutMarks) {
  ASSERT_EQ(bag->SetString(kName, L"COM1"), S_OK);
  ASSERT_EQ(bag->SetTimestamp(7, {5, 6}), S_OK);
  ASSERT_EQ(bag->SetGuid(5, kSomeGuid), S_OK);
  // A null out pointer is refused before any copy is made.
  EXPECT_EQ(bag->Clone(nullptr), E_POINTER);
  IvqSysPropertyBag* clone = nullptr;
  ASSERT_EQ(bag->Clone(&clone), S_OK);
  ZUComPtr<IvqSysPropertyBag2> clone2;
  ASSERT_EQ(clone->QueryInterface(IID_IvqSysPropertyBag2, reinterpret_cast<void**>(clone2.Receive())), S_OK);
  // clone2 holds a reference of its own from QueryInterface, so the object outlives this release.
  clone->Release();

  IvqSysEnumPropertyTag* marked = nullptr;
  EXPECT_EQ(clone2->GetModifiedTags(&marked), S_FALSE);
  EXPECT_EQ(marked, nullptr);
  // The clone starts without marks while the original has three from its sets. Clearing them
  // leaves the values as the only thing the snapshots can differ in.
  ASSERT_EQ(bag->ClearAllModified(), S_OK);
  EXPECT_EQ(Snapshot(clone2.get()), Snapshot(bag.get()));
  // Independent afterwards.
  ASSERT_EQ(clone2->SetString(kName, L"COM2"), S_OK);
  // Reads the original after the clone was changed; a string shared between the two would now say
  // COM2.
  CzuBStr text;
  ASSERT_EQ(bag->GetString(kName, &text), S_OK);
  EXPECT_EQ(std::wstring(text.get()), L"COM1");
}

TEST_F(BagTest, AnswersAllFourBagIdentifiersWithOnePointer) {
  for (const IID* iid : {&IID_IvqSysPropertyBag, &IID_IvqSysPropertyBag2,
                         &IID_IvqSysPropertyBag3, &IID_IvqSysPropertyBag4, &IID_IUnknown}) {
    void* found = nullptr;
    ASSERT_EQ(bag->QueryInterface(*iid, &found), S_OK);
    // The bag interfaces form one chain of inheritance, so they share one address, and so does
    // IUnknown. The direct casts elsewhere in these tests agree with this.
    EXPECT_EQ(found, static_cast<IvqSysPropertyBag4*>(bag.get()));
    static_cast<IUnknown*>(found)->Release();
  }
  // A refused interface must also null the out pointer, so it starts as something else.
  void* found = reinterpret_cast<void*>(1);
  EXPECT_EQ(bag->QueryInterface(IID_IvqSysEnumPropertyTag, &found), E_NOINTERFACE);
  EXPECT_EQ(found, nullptr);
  // Each successful query above was matched by a release, and the refused one must not have added
  // a reference.
  EXPECT_EQ(bag->RefCountSnapshot(), 1);
}

TEST_F(BagTest, LockBagHoldsAcrossCallsOnTheSameThread) {
  EXPECT_EQ(bag->UnlockBag(), E_FAIL) << "no hold to release";
  ASSERT_EQ(bag->LockBag(), S_OK);
  // Holds are counted: two locks need two unlocks, and the third unlock below fails as the first
  // one did.
  ASSERT_EQ(bag->LockBag(), S_OK);
  EXPECT_EQ(bag->SetLong(kKind, 1), S_OK);  // recursive: the holder may call everything
  EXPECT_EQ(bag->UnlockBag(), S_OK);
  EXPECT_EQ(bag->UnlockBag(), S_OK);
  EXPECT_EQ(bag->UnlockBag(), E_FAIL);
}

TEST_F(BagTest, ReleasedWhileHeld) {
  ASSERT_EQ(bag->LockBag(), S_OK);
  // The test has no check after this; it is about the destructor finishing normally with a hold
  // still counted.
  bag.Reset();  // must give the hold back before the lock is destroyed
}

// A host's bag: only the interface calls, optionally without IvqSysPropertyBag2, and with
// one tag whose reads fail.
class ForeignBag : public IvqSysPropertyBag2 {
 public:
  // `offerBag2` decides whether CopyFrom can read marks and whole timestamps. `failingTag` picks
  // the one tag whose value getters return E_FAIL.
  ForeignBag(bool offerBag2, PropertyTag failingTag)
      : inner_(CreatePropertyBag()), offerBag2_(offerBag2), failingTag_(failingTag) {}

  // Direct access for filling and comparing. It passes by the failures and the read counter of the
  // wrapper.
  IvqSysPropertyBag2* inner() { return inner_.get(); }

  HRESULT QueryInterface(const IID& iid, void** out) override {
    *out = nullptr;
    // Leaves out the second bag interface when told to, although the class implements it. CopyFrom
    // must rely on this answer and not on the actual type.
    if (iid == IID_IUnknown || iid == IID_IvqSysPropertyBag ||
        (offerBag2_ && iid == IID_IvqSysPropertyBag2)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs_; }
  // Only counts and never deletes, because the object is a local variable in the test.
  uint32_t Release() override { return --refs_; }  // lives on the test's stack

  HRESULT GetTags(IvqSysEnumPropertyTag** t) override { return inner_->GetTags(t); }
  HRESULT HasTag(PropertyTag t) override { return inner_->HasTag(t); }
  // Does not fail for the failing tag, so a copy gets past the type lookup and stops at the value
  // itself.
  HRESULT GetType(PropertyTag t, int32_t* v) override { return inner_->GetType(t, v); }
  HRESULT Remove(PropertyTag t) override { return inner_->Remove(t); }
  HRESULT Clear() override { return inner_->Clear(); }
  HRESULT SetBool(PropertyTag t, int32_t v) override { return inner_->SetBool(t, v); }
  HRESULT SetLong(PropertyTag t, int32_t v) override { return inner_->SetLong(t, v); }
  HRESULT SetULong(PropertyTag t, uint32_t v) override { return inner_->SetULong(t, v); }
  HRESULT SetDouble(PropertyTag t, double v) override { return inner_->SetDouble(t, v); }
  HRESULT SetGuid(PropertyTag t, GUID v) override { return inner_->SetGuid(t, v); }
  HRESULT SetString(PropertyTag t, const wchar_t* v) override { return inner_->SetString(t, v); }
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT GetBool(PropertyTag t, int32_t* v) override { return Fail(t) ? E_FAIL : inner_->GetBool(t, v); }
  HRESULT GetLong(PropertyTag t, int32_t* v) override { return Fail(t) ? E_FAIL : inner_->GetLong(t, v); }
  HRESULT GetULong(PropertyTag t, uint32_t* v) override { return Fail(t) ? E_FAIL : inner_->GetULong(t, v); }
  HRESULT GetDouble(PropertyTag t, double* v) override { return Fail(t) ? E_FAIL : inner_->GetDouble(t, v); }
  HRESULT GetGuid(PropertyTag t, GUID* v) override { return Fail(t) ? E_FAIL : inner_->GetGuid(t, v); }
  HRESULT GetString(PropertyTag t, CzuBStr* v) override { return Fail(t) ? E_FAIL : inner_->GetString(t, v); }
  HRESULT GetTimestampFields(PropertyTag t, vqSysTimestampFields* v) override {
    // Counted before the failure check, so failing reads are included.
    ++fieldReads;
    return Fail(t) ? E_FAIL : inner_->GetTimestampFields(t, v);
  }
  // CopyFrom has to manage without Clone, since it reads tags and values one by one.
  HRESULT Clone(IvqSysPropertyBag**) override { return E_NOTIMPL; }
  HRESULT ClearAllModified() override { return inner_->ClearAllModified(); }
  HRESULT GetModifiedTags(IvqSysEnumPropertyTag** t) override { return inner_->GetModifiedTags(t); }
  HRESULT GetTimestamp(PropertyTag t, vqSysAttrTimestampUTC* v) override {
    return Fail(t) ? E_FAIL : inner_->GetTimestamp(t, v);
  }
  HRESULT SetTimestamp(PropertyTag t, vqSysAttrTimestampUTC v) override { return inner_->SetTimestamp(t, v); }

  int fieldReads = 0;

 private:
  // Consulted by the value getters only; listing tags and setting values always go through to the
  // inner bag.
  bool Fail(PropertyTag tag) const { return tag == failingTag_; }
  ZUComPtr<CvqDynamicPropertyBag> inner_;
  bool offerBag2_;
  PropertyTag failingTag_;
  uint32_t refs_ = 1;
};

// Stores one value of each type under a tag equal to its type number, plus a second timestamp
// under tag 8. An ASSERT that fails here ends only this function, not the test that called it.
void Fill(IvqSysPropertyBag2* source) {
  ASSERT_EQ(source->SetBool(1, 1), S_OK);
  ASSERT_EQ(source->SetLong(2, -2), S_OK);
  ASSERT_EQ(source->SetULong(3, 3), S_OK);
  ASSERT_EQ(source->SetDouble(4, 0.25), S_OK);
  ASSERT_EQ(source->SetGuid(5, kSomeGuid), S_OK);
  ASSERT_EQ(source->SetString(6, L"six"), S_OK);
  // 2024-02-29 12:34:56 and a quarter second; and a value before 1904.
  ASSERT_EQ(source->SetTimestamp(7, {0x4000000000000000ull, 2082844800LL + 1709210096LL}), S_OK);
  // One day before the start of 1904, which the direct getter can carry but the calendar fields
  // cannot.
  ASSERT_EQ(source->SetTimestamp(8, {0, -86400}), S_OK);
  // Clearing and then setting two tags again leaves exactly 2 and 8 marked, so a copy that marks
  // everything or nothing is caught.
  ASSERT_EQ(source->ClearAllModified(), S_OK);
  ASSERT_EQ(source->SetLong(2, -2), S_OK);
  ASSERT_EQ(source->SetTimestamp(8, {0, -86400}), S_OK);
}

TEST_F(BagTest, CopyFromAForeignBagWithModifiedTags) {
  ForeignBag source(true, kAbsent);
  Fill(source.inner());
  // A tag the source does not have. It must vanish, because the copy replaces the content and does
  // not merge it.
  ASSERT_EQ(bag->SetString(99, L"old"), S_OK);
  ASSERT_EQ(bag->CopyFrom(&source), S_OK);
  // Marks are part of the snapshot, so this also checks that exactly tags 2 and 8 arrive marked.
  EXPECT_EQ(Snapshot(bag.get()), Snapshot(source.inner()));
  EXPECT_EQ(source.fieldReads, 0) << "timestamps read whole";
}

TEST_F(BagTest, CopyFromAForeignBagWithoutModifiedTags) {
  ForeignBag source(false, kAbsent);
  Fill(source.inner());
  ASSERT_EQ(bag->CopyFrom(&source), S_OK);
  // No marks; the timestamp goes through calendar fields (whole seconds), and the one
  // before 1904 cannot.
  EXPECT_EQ(Snapshot(bag.get()),
            "1:1=1;2:2=-2;3:3=3;4:4=0.25;5:5=16909060-16;6:6=six;7:7=3792054896.0; marked:");
  // Tags 7 and 8 were both read through their fields, but 8 gave no value and is missing from the
  // bag. The copy still succeeds.
  EXPECT_EQ(source.fieldReads, 2);
}

TEST_F(BagTest, FailedCopyLeavesTheBagAsItWas) {
  ASSERT_EQ(bag->SetString(99, L"old"), S_OK);
  const std::string before = Snapshot(bag.get());
  // The tags fail at different depths: tag 1 before any value was copied, tag 7 after six values
  // had been built aside. Neither may show in the bag.
  for (PropertyTag failing : {1u, 2u, 6u, 7u}) {
    ForeignBag source(true, failing);
    Fill(source.inner());
    EXPECT_EQ(bag->CopyFrom(&source), E_FAIL) << failing;
    EXPECT_EQ(Snapshot(bag.get()), before) << failing;
  }
  EXPECT_EQ(bag->CopyFrom(nullptr), E_POINTER);
}

TEST_F(BagTest, CopyFromItself) {
  ASSERT_EQ(bag->SetString(kName, L"self"), S_OK);
  // The tag is marked by the set above, so this covers keeping the mark as well as the value.
  const std::string before = Snapshot(bag.get());
  ASSERT_EQ(bag->CopyFrom(bag.get()), S_OK);
  EXPECT_EQ(Snapshot(bag.get()), before);
}

// Every allocation point of an operation in turn: the failing run returns E_OUTOFMEMORY and
// leaves values and marks exactly as they were.
TEST_F(BagTest, AllocationFailuresChangeNothing) {
  ForeignBag source(true, kAbsent);
  Fill(source.inner());
  // One row of the table. `allocates` separates operations that must meet at least one failure
  // from those that must never depend on memory.
  struct Operation {
    const char* name;
    std::function<HRESULT()> run;
    bool allocates = true;  // false: must succeed whatever the allocator says
  };
  const Operation operations[] = {
      {"SetLong new", [&] { return bag->SetLong(kModelNumber, 1); }},
      {"SetString new", [&] { return bag->SetString(0x5000, L"new"); }},
      {"SetString existing", [&] { return bag->SetString(kName, L"replaced"); }},
      {"SetTimestamp new", [&] { return bag->SetTimestamp(0x5001, {1, 1}); }},
      // A mark lives on its value: marking never needs memory.
      {"MarkModified", [&] { return bag->MarkModified(kKind); }, false},
      {"SetLong existing", [&] { return bag->SetLong(kKind, 4); }, false},
      {"GetString", [&] { CzuBStr s; return bag->GetString(kName, &s); }},
      {"GetTags", [&] { IvqSysEnumPropertyTag* t = nullptr; HRESULT r = bag->GetTags(&t); if (t) t->Release(); return r; }},
      {"GetModifiedTags", [&] { IvqSysEnumPropertyTag* t = nullptr; HRESULT r = bag->GetModifiedTags(&t); if (t) t->Release(); return r; }},
      {"Clone", [&] { IvqSysPropertyBag* c = nullptr; HRESULT r = bag->Clone(&c); if (c) c->Release(); return r; }},
      {"CopyFrom", [&] { return bag->CopyFrom(&source); }},
  };
  for (const Operation& op : operations) {
    int failures = 0;
    // Fails the first allocation, then the second, and so on until a run finishes before reaching
    // the chosen one. That run shows that all points have been covered, so the loop needs no count
    // known in advance.
    for (int nth = 1;; ++nth) {
      // Each run starts from the same state, because a run that succeeds changes the bag and the
      // next operation would otherwise inherit that.
      ASSERT_EQ(bag->Clear(), S_OK);
      ASSERT_EQ(bag->SetString(kName, L"name"), S_OK);
      ASSERT_EQ(bag->SetLong(kKind, 3), S_OK);
      // One tag marked and one not: a stray new mark would be seen on kKind, a lost one on kName,
      // and GetModifiedTags still has something to list.
      ASSERT_EQ(bag->ClearModified(kKind, nullptr), S_OK);
      const std::string before = Snapshot(bag.get());
      HRESULT result;
      bool fired;
      {
        // The inner scope limits the failure to the operation, so the snapshots and checks around
        // it are not hit.
        ScopedAllocationFailure fail(nth);
        result = op.run();
        fired = fail.fired();
      }
      // The chosen allocation was never reached, so the operation ran undisturbed and must have
      // succeeded.
      if (!fired) {
        EXPECT_TRUE(SUCCEEDED(result)) << op.name;
        break;
      }
      ++failures;
      EXPECT_EQ(result, E_OUTOFMEMORY) << op.name << " allocation " << nth;
      EXPECT_EQ(Snapshot(bag.get()), before) << op.name << " allocation " << nth;
    }
    if (op.allocates) {
      // Guards the test itself: with no failure seen, the loop above would have passed without
      // proving anything.
      EXPECT_GT(failures, 0) << op.name << " allocates nothing?";
    } else {
      EXPECT_EQ(failures, 0) << op.name << " depends on the allocator";
    }
  }
}

// Creation has no HRESULT to return, so the code arrives as a thrown long, which the handler
// catches by exactly that type.
TEST(BagCreation, AllocationFailureIsThrownAsOutOfMemory) {
  ScopedAllocationFailure fail(1);
  try {
    CreatePropertyBag();
    ADD_FAILURE() << "no failure";
  } catch (long code) {
    EXPECT_EQ(code, E_OUTOFMEMORY);
  }
}

}  // namespace
