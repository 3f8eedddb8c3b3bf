/*
 * Holds the two comparisons of cache contents to expected results written out by hand. Each side
 * is built as a real container of the cache, so ordering and the matching of names come from its
 * comparator, while the results are turned into plain strings first. That way a wrong spelling, a
 * missing entry or a wrong order shows up directly in the failure message.
 */
#include "rsrcidcache/CacheDiff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps the set's order and each name's exact spelling, so that comparing two vectors is stricter
// than the set's own idea of equal names.
std::vector<std::string> Names(const CaseInsensitiveSet& set) {
  return std::vector<std::string>(set.begin(), set.end());
}

TEST(CacheDiffTest, ResourceNamesAddedAndRemovedIgnoringLetterCase) {
  struct Case {
    const char* what;
    CaseInsensitiveSet before, after;
    std::vector<std::string> added, removed;
  };
  // Expected lists must be written in the sets' order, the inputs need not be. In "interleaved",
  // the common order gives ASRL1 (only before, removed), GPIB0::5 (both), GPIB0::7 (added), USB0
  // (removed), VXI0 (added), so the sides run out at different points.
  const Case cases[] = {
      {"nothing either side", {}, {}, {}, {}},
      {"all new", {}, {"GPIB0::5::INSTR", "ASRL1::INSTR"}, {"ASRL1::INSTR", "GPIB0::5::INSTR"}, {}},
      {"all gone", {"GPIB0::5::INSTR"}, {}, {}, {"GPIB0::5::INSTR"}},
      {"interleaved",
       {"ASRL1::INSTR", "GPIB0::5::INSTR", "USB0::1::INSTR"},
       {"GPIB0::5::INSTR", "GPIB0::7::INSTR", "VXI0::1::INSTR"},
       {"GPIB0::7::INSTR", "VXI0::1::INSTR"},
       {"ASRL1::INSTR", "USB0::1::INSTR"}},
      // Another letter case is the same name; each side keeps its own spelling.
      {"letter case only", {"gpib0::5::instr"}, {"GPIB0::5::INSTR"}, {}, {}},
      {"spelt as their side",
       {"gpib0::5::instr", "asrl1::instr"},
       {"GPIB0::5::INSTR", "TCPIP0::Lab::INSTR"},
       {"TCPIP0::Lab::INSTR"},
       {"asrl1::instr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ResourceNameChanges changes = CompareResourceNames(c.before, c.after);
    EXPECT_EQ(Names(changes.added), c.added);
    EXPECT_EQ(Names(changes.removed), c.removed);
  }
}

// "name:before>after" per change, with "-" for a side without the name.
std::vector<std::string> Shown(const std::vector<IdentificationChange>& changes) {
  std::vector<std::string> shown;
  for (const IdentificationChange& change : changes) {
    // Only the model is printed. A change of firmware alone therefore reads the same on both sides
    // apart from the name's spelling, and its being listed at all is what proves it was noticed.
    const auto side = [](const IdentificationRecords::value_type* record) -> std::string {
      return record == nullptr ? "-" : record->first + "=" + record->second.model;
    };
    shown.push_back(change.Name() + ":" + side(change.before) + ">" + side(change.after));
  }
  return shown;
}

TEST(CacheDiffTest, IdentificationsThatAppearedDisappearedOrChangedInTheMapsOrder) {
  const RsrcIdentification scope{"Acme", "Scope", "7", "1.0"};
  RsrcIdentification scopeInCapitals = scope;
  // Names ignore letter case but the four values do not, so this must count as a change.
  scopeInCapitals.model = "SCOPE";
  RsrcIdentification newerFirmware = scope;
  newerFirmware.firmwareRev = "1.1";
  const RsrcIdentification none;

  const IdentificationRecords before{{"ASRL1::INSTR", scope},
                                     {"gpib0::5::instr", scope},
                                     {"GPIB0::7::INSTR", scope},
                                     {"usb0::1::instr", scope},
                                     {"VXI0::1::INSTR", none}};
  const IdentificationRecords after{{"GPIB0::5::INSTR", scope},  // the same, spelt otherwise
                                    {"GPIB0::7::INSTR", scopeInCapitals},
                                    {"GPIB0::9::INSTR", none},  // an empty record is a record
                                    {"TCPIP0::Lab::INSTR", scope},
                                    {"USB0::1::INSTR", newerFirmware}};
  // GPIB0::5 is absent because only its name's spelling differs.
  EXPECT_EQ(Shown(CompareIdentifications(before, after)),
            (std::vector<std::string>{"ASRL1::INSTR:ASRL1::INSTR=Scope>-",
                                      "GPIB0::7::INSTR:GPIB0::7::INSTR=Scope>GPIB0::7::INSTR=SCOPE",
                                      "GPIB0::9::INSTR:->GPIB0::9::INSTR=",
                                      "TCPIP0::Lab::INSTR:->TCPIP0::Lab::INSTR=Scope",
                                      "USB0::1::INSTR:usb0::1::instr=Scope>USB0::1::INSTR=Scope",
                                      "VXI0::1::INSTR:VXI0::1::INSTR=>-"}));
  EXPECT_TRUE(CompareIdentifications(after, after).empty());
  EXPECT_TRUE(CompareIdentifications({}, {}).empty());
}

}  // namespace
