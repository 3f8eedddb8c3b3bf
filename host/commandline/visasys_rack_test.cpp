// The whole rack carried to another: `export --all` on one private copy of the demo, `import`
// on another, each command a process; what the import changes, what it refuses and how it
// says so, and what a dry run leaves alone.
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/testing/ChildProcess.h"
#include "foundation/testing/FileContents.h"
#include "host/testing/DemoSystem.h"

namespace visasys::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using nlohmann::json;
using zu::testing::RunResult;
using zu::testing::ReadFile;

// Both come from macros set by the build. Each DemoSystem below starts from kDemo, so any two of
// them begin alike and a difference found later comes from the commands a test ran.
const std::string kProgram = VISASYS_PROGRAM;
const std::string kDemo = VISASYS_DEMO_DIR;

// A free function that takes the rack, because the tests run commands on source_, on target_ and
// on a copy local to a loop.
RunResult Visasys(const DemoSystem& demo, const std::vector<std::string>& args) { return demo.Run(kProgram, args); }

// `visasys --json list` of a rack, by item name.
std::map<std::string, json> ListOf(const DemoSystem& demo) {
  // The list is read through the program itself, so two racks are compared by what a user would
  // see. Serial settings are not part of it, and tests that care about them read the `serial`
  // output or the configuration file.
  const RunResult listed = Visasys(demo, {"--json", "list"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  // The document needs a name of its own: a range-for over `json::parse(...)["items"]` would walk
  // into a temporary that is already destroyed.
  const json list = json::parse(listed.out);
  std::map<std::string, json> items;
  // Keyed by name, so comparing two racks does not depend on the order in which the items are
  // printed.
  for (const json& item : list["items"]) items[item["name"].get<std::string>()] = item;
  // Guards the comparisons made with this map: two lists that both came out empty would be equal
  // and prove nothing.
  EXPECT_GT(items.size(), 10u) << listed.out;
  return items;
}

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// next process opens the file. Truncation matters where a test writes a shorter document over an
// exported one.
void Write(const std::string& path, const json& document) { std::ofstream(path, std::ios::trunc) << document.dump(2); }

// Holds two racks made from the same demo, anew for each test. A test may rearrange source_ and
// carry it to target_, or use target_ alone with a file written by hand.
class VisasysRackTest : public ::testing::Test {
 protected:
  // Rearranges the first rack the way a lab does: an alias moved, one removed, a socket and a
  // device-server port added, serial settings changed.
  void RearrangeSource() {
    // `bench` belongs to GPIB0::7::INSTR at first, hence --take-over; that item is left with
    // `bench-1`. Seen from an untouched rack, the six commands make nine changes: two resources
    // added, their two aliases, `bench`, `bench-1`, the alias removed from ASRL1::INSTR (`psu`),
    // and two sets of serial settings. The counts expected of the imports rest on this list, so a
    // command added here alters them.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"alias", "GPIB1::3::INSTR", "bench", "--take-over"},
             {"alias", "psu", "--remove"},
             {"add", "tcpip", "127.0.0.1", "--port", "5031", "--alias", "sock"},
             {"add", "serial-enet", "ASRL7::INSTR", "portserver-2", "--alias", "oven"},
             {"serial", "ASRL10::INSTR", "--baud", "19200", "--parity", "odd"},
             {"serial", "ASRL2::INSTR", "--baud", "9600"}}) {
      const RunResult result = Visasys(source_, args);
      // Stops at the first command that is refused and names it, since the counts checked later
      // assume that all of them took effect.
      ASSERT_EQ(result.status, 0) << ::testing::PrintToString(args) << ": " << result.err;
    }
  }

  // Lies in the directory of source_, also where a test writes the rack by hand and source_ has no
  // other part in it.
  std::string RackFile() const { return source_.File("rack.json"); }

  DemoSystem source_{kDemo};
  DemoSystem target_{kDemo};
};

// Carries the rearranged rack over and then imports the same file again: the second run must find
// nothing left to do, which shows that the first one applied everything it reported.
TEST_F(VisasysRackTest, ARackImportedIntoAFreshOneListsTheSameItemsAndASecondImportChangesNothing) {
  RearrangeSource();
  const RunResult exported = Visasys(source_, {"export", "--all", RackFile()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  // 21 items here but 31 entries in the import (9 + 22): an item can count more than once, as its
  // resource, its alias and its serial settings are separate changes.
  EXPECT_EQ(exported.out, "exported the rack (21 items) to " + RackFile() + "\n");
  const json rack = json::parse(ReadFile(RackFile()));
  EXPECT_EQ(rack["format"], "visasys rack");
  EXPECT_EQ(rack["version"], 1);

  const RunResult imported = Visasys(target_, {"import", RackFile()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_THAT(imported.out, HasSubstr("added TCPIP0::127.0.0.1::5031::SOCKET (tcpip 127.0.0.1 port 5031)\n"));
  EXPECT_THAT(imported.out, HasSubstr("added ASRL7::INSTR (serial-enet on portserver-2)\n"));
  EXPECT_THAT(imported.out, HasSubstr("set the alias of GPIB1::3::INSTR: bench\n"));
  EXPECT_THAT(imported.out, HasSubstr("removed the alias of ASRL1::INSTR\n"));
  EXPECT_THAT(imported.out, HasSubstr("imported 9, unchanged 22, failed 0\n"));
  // Equal in both directions: nothing of the source is missing, and the target has no item or
  // alias beyond it.
  EXPECT_EQ(ListOf(target_), ListOf(source_));
  // The settings themselves, not only what the list shows.
  const RunResult serial = Visasys(target_, {"serial", "ASRL10::INSTR"});
  EXPECT_EQ(serial.out, "ASRL10::INSTR: 19200 baud, 8 data bits, parity odd, 1 stop bit, flow control none\n");

  // Taken after the first import, so the comparison at the end shows that an import without
  // changes leaves the file's bytes alone.
  const std::string config = ReadFile(target_.ConfigFile());
  const RunResult again = Visasys(target_, {"--json", "import", RackFile()});
  ASSERT_EQ(again.status, 0) << again.err;
  const json report = json::parse(again.out);
  EXPECT_EQ(report["imported"], 0);
  // The 9 changes of the first run have joined the 22 entries that already matched: 0 + 31.
  EXPECT_EQ(report["unchanged"], 31);
  EXPECT_EQ(report["changes"], json::array());
  EXPECT_EQ(ReadFile(target_.ConfigFile()), config);
}

// The dry run must foresee the same 9 and 22 that the real import of this rack reports, yet leave
// both the file and the list as they were.
TEST_F(VisasysRackTest, ADryRunSaysWhatWouldChangeAndLeavesEveryByteOfTheConfigurationFile) {
  RearrangeSource();
  ASSERT_EQ(Visasys(source_, {"export", "--all", RackFile()}).status, 0);
  // Both are read before the first dry run; each later check in this test compares with this
  // state.
  const std::string config = ReadFile(target_.ConfigFile());
  const auto listed = ListOf(target_);

  const RunResult dry = Visasys(target_, {"import", "--dry-run", RackFile()});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_THAT(dry.out, HasSubstr("would add TCPIP0::127.0.0.1::5031::SOCKET (tcpip 127.0.0.1 port 5031)\n"));
  // The source was given a new baud rate and nothing else. The even parity is what the port
  // already had, because a rack file carries the full settings of a port.
  EXPECT_THAT(dry.out, HasSubstr("would set the serial settings of ASRL2::INSTR: 9600 baud, 8 data bits, parity even, "
                                 "1 stop bit, flow control none\n"));
  EXPECT_THAT(dry.out, HasSubstr("would set the alias of GPIB0::7::INSTR: bench-1\n"));
  EXPECT_THAT(dry.out, HasSubstr("would import 9, unchanged 22, would fail 0 (dry run: nothing changed)\n"));
  const RunResult dryJson = Visasys(target_, {"--json", "import", "--dry-run", RackFile()});
  ASSERT_EQ(dryJson.status, 0) << dryJson.err;
  const json report = json::parse(dryJson.out);
  EXPECT_EQ(report["dryRun"], true);
  EXPECT_EQ(report["changes"].size(), 9u);
  // The word for each change differs from that of a real import, so a script reading the JSON can
  // tell a forecast from a deed.
  EXPECT_EQ(report["changes"][0]["result"], "would import");

  EXPECT_EQ(ReadFile(target_.ConfigFile()), config);
  EXPECT_EQ(ListOf(target_), listed);

  // A dry run foresees an alias that would end up on two items.
  json clash = json::parse(ReadFile(RackFile()));
  // The rack is cut down to a single item that claims `dmm`. GPIB0::5::INSTR holds that alias in
  // the target and is not in the file, so nothing would free it first.
  clash["items"] = json::array({{{"name", "GPIB1::3::INSTR"}, {"alias", "dmm"}}});
  Write(RackFile(), clash);
  const RunResult refused = Visasys(target_, {"import", "--dry-run", RackFile()});
  // Status 1 means that the file was understood but a change in it would be refused; a file that
  // is itself unacceptable gives 5.
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("visasys: would fail: importing the alias 'dmm' for GPIB1::3::INSTR: "
                                     "VQ_E_ALREADY_IN_USE (0x8004037B): already used by GPIB0::5::INSTR\n"));
  EXPECT_EQ(ReadFile(target_.ConfigFile()), config);
}

// Each change is checked by the expert before it is applied; a refused one changes nothing, a
// resource that cannot be added takes its alias and settings with it, and the rest goes on.
TEST_F(VisasysRackTest, RefusedChangesAreCountedWithTheExpertsMessageAndLeaveTheirItemsAsTheyWere) {
  // Five items chosen to give two successes and three refusals, with a good one first and last so
  // that going on after a refusal is seen. ASRL2 is refused its baud rate, `bad alias` its space,
  // and ASRL8 its server `ab`.
  const json rack{
      {"format", "visasys rack"},
      {"version", 1},
      {"items",
       {{{"name", "ASRL1::INSTR"},
         {"serial", {{"baud", 19200}, {"dataBits", 8}, {"parity", "none"}, {"stopBits", "1"}, {"flow", "none"}}}},
        {{"name", "ASRL2::INSTR"},
         {"serial", {{"baud", 19200}, {"dataBits", 8}, {"parity", "even"}, {"stopBits", "1"}, {"flow", "none"}}}},
        {{"name", "GPIB1::3::INSTR"}, {"alias", "bad alias"}},
        {{"name", "ASRL8::INSTR"}, {"alias", "oven"}, {"configured", {{"kind", "serial-enet"}, {"server", "ab"}}}},
        {{"name", "GPIB0::5::INSTR"}, {"alias", "dmm2"}}}}};
  Write(RackFile(), rack);
  const std::string config = ReadFile(target_.ConfigFile());
  // Not const, as the maps are read with operator[], here and in `now` below.
  auto before = ListOf(target_);

  const RunResult imported = Visasys(target_, {"import", RackFile()});
  EXPECT_EQ(imported.status, 1);
  EXPECT_THAT(imported.out, HasSubstr("set the serial settings of ASRL1::INSTR: 19200 baud"));
  EXPECT_THAT(imported.out, HasSubstr("set the alias of GPIB0::5::INSTR: dmm2\n"));
  EXPECT_THAT(imported.out, HasSubstr("imported 2, unchanged 0, failed 3\n"));
  EXPECT_THAT(imported.err, HasSubstr("visasys: fail: importing the serial settings of ASRL2::INSTR: VQ_E_INVALID_VALUE "
                                      "(0x8004037F): The resource does not support this baud rate.\n"));
  EXPECT_THAT(imported.err, HasSubstr("visasys: fail: importing the alias 'bad alias' for GPIB1::3::INSTR: "
                                      "VQ_E_INVALID_ALIAS (0x8004037A)"));
  EXPECT_THAT(imported.err, HasSubstr("visasys: fail: importing ASRL8::INSTR: VQ_E_INVALID_VALUE (0x8004037F)"));
  // Five and not six: the alias `oven` is not counted as a change of its own once its resource
  // ASRL8::INSTR could not be added.
  EXPECT_THAT(imported.err, HasSubstr("3 of 5 changes failed"));

  const std::string after = ReadFile(target_.ConfigFile());
  EXPECT_THAT(after, HasSubstr("BaudRate0=19200"));   // ASRL1
  EXPECT_THAT(after, HasSubstr("BaudRate1=57600"));   // ASRL2 as it was
  EXPECT_THAT(after, Not(HasSubstr("ASRL8")));
  EXPECT_THAT(after, Not(HasSubstr("oven")));         // the alias went with its resource
  auto now = ListOf(target_);
  EXPECT_EQ(now["GPIB0::5::INSTR"]["alias"], "dmm2");
  // Undoes in the copy the one accepted change that the list shows; whatever then differs from
  // `before` was moved by mistake. The new baud rate of ASRL1 does not show up here, which is why
  // the file is searched for it above.
  now["GPIB0::5::INSTR"]["alias"] = "dmm";
  EXPECT_EQ(now, before);  // nothing else moved
  EXPECT_NE(after, config);

  // The same refusals in JSON, one entry per change with the expert's code.
  ASSERT_EQ(Visasys(target_, {"alias", "GPIB0::5::INSTR", "dmm"}).status, 0);
  const RunResult asJson = Visasys(target_, {"--json", "import", RackFile()});
  EXPECT_EQ(asJson.status, 1);
  const json report = json::parse(asJson.out);
  EXPECT_EQ(report["failed"], 3);
  std::map<std::string, std::string> codes;
  for (const json& change : report["changes"]) {
    // Keyed by item, which suffices because each refused item has one failure.
    if (change["result"] == "fail") codes[change["name"]] = change["codeName"];
  }
  EXPECT_EQ(codes, (std::map<std::string, std::string>{{"ASRL2::INSTR", "VQ_E_INVALID_VALUE"},
                                                       {"GPIB1::3::INSTR", "VQ_E_INVALID_ALIAS"},
                                                       {"ASRL8::INSTR", "VQ_E_INVALID_VALUE"}}));
}

// The expert's own export goes through the same check as `serial`: a baud rate the port
// refuses fails the import, and the port's stored settings stay.
TEST_F(VisasysRackTest, AnExpertExportEditedToASettingThePortRefusesFailsAsSerialDoes) {
  // `export` without --all writes the other kind of file, in which a port's settings stand under
  // "properties" instead of "serial".
  const std::string file = target_.File("export.json");
  ASSERT_EQ(Visasys(target_, {"export", file}).status, 0);
  json document = json::parse(ReadFile(file));
  for (json& item : document["items"]) {
    if (item["name"] == "ASRL2::INSTR") item["properties"]["TagBaudRate"] = 19200;
  }
  Write(file, document);
  // Run on the same target just before the import. Being refused, it changes nothing, so the
  // import still meets the port with its own settings.
  const RunResult serial = Visasys(target_, {"serial", "ASRL2::INSTR", "--baud", "19200"});
  const RunResult imported = Visasys(target_, {"import", file});
  EXPECT_EQ(serial.status, 1);
  EXPECT_EQ(imported.status, 1);
  const std::string refusal = "VQ_E_INVALID_VALUE (0x8004037F): The resource does not support this baud rate.";
  EXPECT_THAT(serial.err, HasSubstr(refusal));
  EXPECT_THAT(imported.err, HasSubstr("importing ASRL2::INSTR: " + refusal));
  // The file holds three items. The two that were not edited count as imported although they match
  // what is stored: this kind of file has no "unchanged" count, unlike a rack file.
  EXPECT_THAT(imported.out, HasSubstr("imported 2, failed 1, skipped 0\n"));
  EXPECT_THAT(ReadFile(target_.ConfigFile()), HasSubstr("BaudRate1=57600"));
  EXPECT_THAT(ReadFile(target_.ConfigFile()), Not(HasSubstr("=19200")));

  const RunResult dry = Visasys(target_, {"import", "--dry-run", file});
  EXPECT_EQ(dry.status, 1) << dry.err;
  EXPECT_THAT(dry.out, HasSubstr("would import 2, would fail 1, skipped 0 (dry run: nothing changed)"));
  EXPECT_THAT(dry.err, HasSubstr("would fail: importing ASRL2::INSTR: " + refusal));
  EXPECT_THAT(ReadFile(target_.ConfigFile()), Not(HasSubstr("=19200")));
}

// A dry run fails what the import fails, in either kind of file: serial settings only the
// port can judge are tried on it, and what the port had is put back; the configuration file
// keeps every byte.
TEST_F(VisasysRackTest, ADryRunFailsWhatTheImportFailsAndLeavesThePortAsItWas) {
  // The baud rate is a uint64_t so that 2147483648, one more than a signed 32-bit integer holds,
  // reaches the file as a positive number.
  const auto settings = [](uint64_t baud, int dataBits) {
    return json{{"baud", baud}, {"dataBits", dataBits}, {"parity", "none"}, {"stopBits", "1"}, {"flow", "none"}};
  };
  // Two entries must fail, the baud rate of ASRL1 and the 9 data bits of ASRL10; the settings of
  // ASRL2 and the alias are acceptable and show that the forecast is not simply "fail" for
  // everything.
  const json rack{{"format", "visasys rack"},
                  {"version", 1},
                  {"items",
                   {{{"name", "ASRL1::INSTR"}, {"serial", settings(2147483648u, 8)}},
                    {{"name", "ASRL2::INSTR"}, {"serial", settings(9600, 8)}},
                    {{"name", "ASRL10::INSTR"}, {"serial", settings(19200, 9)}},
                    {{"name", "GPIB1::3::INSTR"}, {"alias", "counter"}}}}};
  const std::string exportFile = target_.File("export.json");
  ASSERT_EQ(Visasys(target_, {"export", exportFile}).status, 0);
  // The same two faults put into the other format, so that both cases expect two refusals.
  json exported = json::parse(ReadFile(exportFile));
  for (json& item : exported["items"]) {
    if (item["name"] == "ASRL1::INSTR") item["properties"]["TagBaudRate"] = 2147483648u;
    if (item["name"] == "ASRL10::INSTR") item["properties"]["TagDataBits"] = 9;
  }
  const struct {
    const char* what;
    json document;
    const char* list;    // the key of the JSON report's list of changes
    size_t refused;
  } cases[] = {{"a rack file", rack, "changes", 2}, {"an expert's export", exported, "items", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, since the real import at the end changes the rack and the next
    // forecast must not start from that.
    DemoSystem demo{kDemo};
    const std::string file = demo.File("import.json");
    Write(file, c.document);
    const std::string config = ReadFile(demo.ConfigFile());
    // The port's own answer is kept beside the file's bytes: trying settings on the port could
    // disturb it without the file showing anything.
    const std::string port = Visasys(demo, {"serial", "ASRL1::INSTR"}).out;

    const RunResult dry = Visasys(demo, {"--json", "import", "--dry-run", file});
    EXPECT_EQ(dry.status, 1) << dry.err;
    EXPECT_EQ(ReadFile(demo.ConfigFile()), config);
    EXPECT_EQ(Visasys(demo, {"serial", "ASRL1::INSTR"}).out, port);
    // The real import has to come after the dry run and the checks on it, because it applies the
    // entries that are accepted.
    const RunResult real = Visasys(demo, {"--json", "import", file});
    EXPECT_EQ(real.status, 1) << real.err;

    // name and part -> failed or not
    const auto outcomes = [&](const RunResult& run) {
      // Reduces a report to what both runs can share. Searching for "fail" makes "would fail" and
      // "fail" the same outcome. The part is in the key because a rack file can have several
      // changes for one item; an entry without a part gets an empty one.
      std::map<std::string, bool> failed;
      const json report = json::parse(run.out);
      for (const json& entry : report[c.list]) {
        const std::string result = entry["result"];
        failed[entry["name"].get<std::string>() + " " + entry.value("part", "")] =
            result.find("fail") != std::string::npos;
      }
      return failed;
    };
    const std::map<std::string, bool> foreseen = outcomes(dry);
    // Compares entry by entry, so two runs that fail equally often but on different items do not
    // pass.
    EXPECT_EQ(foreseen, outcomes(real));
    EXPECT_EQ(json::parse(dry.out)["failed"], c.refused);
    EXPECT_EQ(json::parse(real.out)["failed"], c.refused);
  }
}

// A rack file that this visasys cannot take whole is refused before anything changes, even
// where its first item could be applied.
TEST_F(VisasysRackTest, ARackFileOfANewerVersionOrWithABadEntryIsRefusedBeforeAnyChange) {
  // An entry that could be applied by itself. It stands first in each document, so an import that
  // worked item by item would have set `counter` before it met the fault.
  const json good{{"name", "GPIB1::3::INSTR"}, {"alias", "counter"}};
  struct Case {
    const char* what;
    json document;
    std::string message;
  };
  // Puts the faulty entry second, which is why the messages speak of item 2: they count from 1.
  // Passing `good` again makes the duplicate.
  const auto rack = [&](json second, int version = 1) {
    return json{{"format", "visasys rack"}, {"version", version}, {"items", {good, second}}};
  };
  // One fault per document, so that the message expected can come from no other check. Port 70000
  // is beyond 65535, the highest a 16-bit port number can be.
  const Case cases[] = {
      {"a newer version", rack(good, 2), " is a rack file of version 2: this visasys reads versions up to 1"},
      {"no version", json{{"format", "visasys rack"}, {"items", {good}}}, " has no rack format version"},
      {"no name", rack({{"alias", "x"}}), ": item 2 has no \"name\""},
      {"twice", rack(good), ": item 2 (GPIB1::3::INSTR) is listed twice"},
      {"a parity word", rack({{"name", "ASRL1::INSTR"},
                              {"serial", {{"baud", 9600}, {"dataBits", 8}, {"parity", "sometimes"},
                                          {"stopBits", "1"}, {"flow", "none"}}}}),
       "\"parity\" must be one of none, odd, even, mark, space"},
      {"port and device", rack({{"name", "TCPIP0::h::1::SOCKET"},
                                {"configured", {{"kind", "tcpip"}, {"host", "h"}, {"port", 1}, {"device", "d"}}}}),
       "has a \"port\" or a \"device\", not both"},
      {"a port out of range", rack({{"name", "TCPIP0::h::70000::SOCKET"},
                                    {"configured", {{"kind", "tcpip"}, {"host", "h"}, {"port", 70000}}}}),
       "\"port\" must be a whole number from 1 to 65535"},
      {"an unknown kind", rack({{"name", "X"}, {"configured", {{"kind", "gpib"}}}}), "unknown \"kind\" 'gpib'"},
  };
  // Read once for all cases: they share target_, and as each must leave the file untouched, every
  // case starts from the same state.
  const std::string config = ReadFile(target_.ConfigFile());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(RackFile(), c.document);
    const RunResult result = Visasys(target_, {"import", RackFile()});
    // Status 5 and an empty standard output: the file is refused as a whole, with no change
    // reported, unlike the status 1 of an import in which single changes fail.
    EXPECT_EQ(result.status, 5);
    EXPECT_THAT(result.err, HasSubstr(c.message));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ReadFile(target_.ConfigFile()), config);
  }
}

}  // namespace
}  // namespace visasys::testing
