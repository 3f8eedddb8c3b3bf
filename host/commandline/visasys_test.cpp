// visasys run as a process on private copies of the demo system: what every read-only command
// prints (as text and as JSON), its exit status, the files it leaves alone, change notices
// while watching, and the messages and statuses of bad input.
#include <signal.h>

#include <map>
#include <regex>
#include <set>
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
using ::testing::StartsWith;
using nlohmann::json;
using zu::testing::ChildProcess;
using zu::testing::RunResult;
using zu::testing::ReadFile;

// Both paths are macros that the build must define as string literals. They name the program under
// test and the demo system it runs on.
const std::string kProgram = VISASYS_PROGRAM;
const std::string kDemo = VISASYS_DEMO_DIR;

// GoogleTest builds a new fixture object for each test, so every test starts with its own demo_.
// Edits that one test makes to the files or to demo_.environment() do not reach the next. Runs
// within one test share the same demo_, so what one run changes is there for the run after it.
class VisasysTest : public ::testing::Test {
 protected:
  // All runs of the program go through demo_ except the watch test's, which needs a live process
  // and passes demo_.environment() itself.
  RunResult Run(const std::vector<std::string>& args) { return demo_.Run(kProgram, args); }
  // Runs with --json first and parses standard output.
  json RunJson(const std::vector<std::string>& args, int expectedStatus = 0) {
    std::vector<std::string> all{"--json"};
    all.insert(all.end(), args.begin(), args.end());
    const RunResult result = Run(all);
    // This is EXPECT and not ASSERT because ASSERT returns without a value, which a function
    // returning json cannot do. Standard error is added to the failure text to explain a wrong
    // status.
    EXPECT_EQ(result.status, expectedStatus) << result.err;
    // Output that is empty or not JSON makes parse throw, which GoogleTest reports as a failure of
    // the running test.
    return json::parse(result.out);
  }
  // A line is added only when its newline arrives, so "a\nb\n" gives two lines and text after the
  // last newline is not returned. Blank lines are kept as empty strings.
  std::vector<std::string> OutputLines(const RunResult& result) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : result.out) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }

  DemoSystem demo_{kDemo};
};

// Every kind of item, the instruments only the cache knows, and the merged identification.
TEST_F(VisasysTest, ListPrintsEveryItemWithItsIdentificationAndChangesNoFile) {
  // Both files are read before the run and compared at the end, which is what shows that listing
  // writes nothing back.
  const std::string config = ReadFile(demo_.ConfigFile());
  const std::string cache = ReadFile(demo_.CacheFile());
  const RunResult result = Run({"list"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> lines = OutputLines(result);
  // A heading, at least one item and the total are the least a listing can have. The check is an
  // ASSERT because front() and back() on an empty vector are undefined.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_THAT(lines.front(), StartsWith("NAME"));
  EXPECT_THAT(lines.front(), HasSubstr("ALIAS"));
  EXPECT_THAT(lines.front(), HasSubstr("SERIAL"));
  EXPECT_EQ(lines.back(), "19 items");

  // Finds the table line that starts with the whole name. rfind with position 0 can match only at
  // the start, and the added space stops a name from matching a longer one that begins the same
  // way. No match gives an empty string, which the ASSERT_NE in the loop below turns into a
  // failure that prints the table.
  auto row = [&](const std::string& name) {
    for (const std::string& line : lines) {
      if (line.rfind(name + " ", 0) == 0) return line;
    }
    return std::string();
  };
  // The words are looked for as substrings anywhere in the row, so neither column order nor
  // padding matters here.
  struct Expected {
    std::string name;
    std::vector<std::string> words;
  };
  const Expected rows[] = {
      {"GPIB0::5::INSTR", {"dmm", "GPIB", "yes", "Quendrix", "QX-34465A", "QX51004417"}},
      {"GPIB0::22::INSTR", {"GPIB", "Lumen Metrology", "LM-8508 Reference", "LM7731"}},
      {"GPIB1::9::2::INSTR", {"GPIB", "Quendrix", "QX-2400"}},
      {"ASRL1::INSTR", {"psu", "serial", "yes"}},
      {"PXI0::1::BACKPLANE", {"PXI backplane", "Quendrix"}},
      {"PXI0::CHASSIS1::SLOT5::INSTR", {"PXI", "Lumen Metrology", "LM-5310 Digitizer"}},
      {"VXI0::0::BACKPLANE", {"VXI backplane", "Harbor Test"}},
      {"GPIB-VXI0::24::INSTR", {"VXI", "HT-2305 Switch"}},
      {"USB0::0x1AB1::0x0588::DS1ZA1234::0::INSTR", {"scope", "USB", "Rigolo", "DS1054Z"}},
      {"TCPIP0::192.168.10.20::inst0::INSTR", {"lan-dmm", "TCPIP", "yes"}},
      {"TCPIP0::192.168.10.99::inst0::INSTR", {"TCPIP", "no"}},
  };
  for (const Expected& expected : rows) {
    const std::string line = row(expected.name);
    ASSERT_NE(line, "") << expected.name << " missing from\n" << result.out;
    for (const std::string& word : expected.words) EXPECT_THAT(line, HasSubstr(word)) << expected.name;
  }
  EXPECT_EQ(ReadFile(demo_.ConfigFile()), config);
  EXPECT_EQ(ReadFile(demo_.CacheFile()), cache);
}

TEST_F(VisasysTest, ListAsJsonHoldsTheSameItemsAsTheTable) {
  const json list = RunJson({"list"});
  ASSERT_TRUE(list["items"].is_array());
  ASSERT_EQ(list["items"].size(), 19u);
  // A set drops duplicates, so 19 names from 19 items means that no name is listed twice.
  std::set<std::string> names;
  for (const json& item : list["items"]) names.insert(item["name"].get<std::string>());
  EXPECT_EQ(names.size(), 19u);
  const RunResult table = Run({"list"});
  // The trailing space asks for the complete name followed by column padding, not just the
  // beginning of a longer name.
  for (const std::string& name : names) EXPECT_THAT(table.out, HasSubstr(name + " "));
  // The global options may also follow the command.
  const RunResult after = Run({"list", "--json"});
  ASSERT_EQ(after.status, 0) << after.err;
  // The parsed documents are compared, not the text, so spacing and key order do not count, but
  // the order of the items does.
  EXPECT_EQ(json::parse(after.out), list);

  // Returns a copy of the item with that name. For an unknown name it returns a null value, which
  // fails the checks below.
  auto find = [&](const std::string& name) {
    for (const json& item : list["items"]) {
      if (item["name"] == name) return item;
    }
    return json();
  };
  const json cacheOnly = find("GPIB1::9::2::INSTR");
  EXPECT_EQ(cacheOnly["kind"], "GPIB");
  EXPECT_EQ(cacheOnly["present"], true);
  EXPECT_EQ(cacheOnly["manufacturer"], "Quendrix");
  EXPECT_EQ(cacheOnly["serialNumber"], "QX1144");
  EXPECT_EQ(find("TCPIP0::192.168.10.99::inst0::INSTR")["present"], false);
  EXPECT_EQ(find("GPIB0::5::INSTR")["alias"], "dmm");
  EXPECT_EQ(find("USB0::0x0957::0x1755::MY4711::1::RAW")["present"], true);  // busy, but there
  EXPECT_EQ(find("PXI0::1::BACKPLANE")["kind"], "PXI backplane");
}

// Checks the same item twice, by its alias "dmm": the text form by patterns for whole lines, the
// JSON form by tag, id, type and raw value. Both must answer with the resource name and not with
// the alias that was asked for.
TEST_F(VisasysTest, ShowPrintsEveryPropertyByTagNameWithItsType) {
  const RunResult shown = Run({"show", "dmm"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_THAT(shown.out, StartsWith("GPIB0::5::INSTR\n"));
  // The newline at each end makes the pattern cover a whole line, and " +" leaves the column
  // widths free. Strings are printed in quotes, numbers without them.
  EXPECT_TRUE(std::regex_search(shown.out, std::regex(R"(\n  TagResourceName +string +"GPIB0::5::INSTR"\n)")))
      << shown.out;
  EXPECT_TRUE(std::regex_search(shown.out, std::regex(R"(\n  TagFirmwareRevision +string +"3\.02"\n)")));
  // The raw -1 stays visible beside its meaning. The JSON form below gives the same property as
  // plain -1.
  EXPECT_TRUE(std::regex_search(shown.out, std::regex(R"(\n  TagGpibSecondaryAddress +long +-1 \(none\)\n)")));

  const json item = RunJson({"show", "dmm"});
  EXPECT_EQ(item["name"], "GPIB0::5::INSTR");
  // Indexed by tag so that the expected rows can be looked up in any order.
  std::map<std::string, json> byName;
  for (const json& property : item["properties"]) byName[property["tag"]] = property;
  struct Expected {
    const char* tag;
    const char* id;
    const char* type;
    json value;
  };
  // The values are raw, as in TagInterfaceKind 3 for a GPIB item. nlohmann compares numbers by
  // value whatever their integer type, but a boolean never equals a number, so TagIsDevice has to
  // be true and not 1, while TagPresent has to be 1 and not true.
  const Expected expected[] = {
      {"TagInterfaceKind", "0x1002000", "ulong", 3},
      {"TagAlias", "0x101F000", "string", "dmm"},
      {"TagPresent", "0x1024000", "long", 1},
      {"TagIsDevice", "0x1001000", "bool", true},
      {"TagGpibPrimaryAddress", "0x1035000", "long", 5},
      {"TagGpibSecondaryAddress", "0x1036000", "long", -1},
      {"TagModelNumber", "0x10A1000", "ulong", 34465},
      {"TagSerialNumber", "0x1007000", "string", "QX51004417"},
  };
  for (const Expected& want : expected) {
    // This must come before the lookups below, because operator[] on a map would insert a null
    // entry for a missing tag and hide that it was absent.
    ASSERT_EQ(byName.count(want.tag), 1u) << want.tag;
    EXPECT_EQ(byName[want.tag]["id"], want.id);
    EXPECT_EQ(byName[want.tag]["type"], want.type) << want.tag;
    EXPECT_EQ(byName[want.tag]["value"], want.value) << want.tag;
  }
  // Properties come in ascending tag order.
  std::vector<std::string> ids;
  for (const json& property : item["properties"]) ids.push_back(property["id"]);
  // The ids are compared as numbers because text order goes wrong once lengths differ: "0x10"
  // sorts before "0xA" as text, though 16 is greater than 10. With base 16, stoul accepts the 0x
  // prefix.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
    return std::stoul(a, nullptr, 16) < std::stoul(b, nullptr, 16);
  }));
}

// The name GPIB1::9::2::INSTR yields parent GPIB1, primary address 9 and secondary address 2. It
// has no place for a manufacturer or a firmware revision, so those two values cannot be worked out
// from it.
TEST_F(VisasysTest, ShowOfAnInstrumentOnlyTheCacheKnowsComesFromItsName) {
  const json item = RunJson({"show", "GPIB1::9::2::INSTR"});
  // A tag that is missing from the output reads as null here and so fails its comparison.
  std::map<std::string, json> values;
  for (const json& property : item["properties"]) values[property["tag"]] = property["value"];
  EXPECT_EQ(values["TagInterfaceKind"], 3);
  EXPECT_EQ(values["TagParentName"], "GPIB1");
  EXPECT_EQ(values["TagGpibPrimaryAddress"], 9);
  EXPECT_EQ(values["TagGpibSecondaryAddress"], 2);
  EXPECT_EQ(values["TagManufacturerName"], "Quendrix");
  EXPECT_EQ(values["TagFirmwareRevision"], "C32");
}

// Codes read as words, ids in hexadecimal, tags whose meaning nobody knows apart and last;
// the same words in `show`, `serial --json` and `export`, the raw values beside them.
TEST_F(VisasysTest, ShowDecodesCodedValuesAndIdsAndPutsTagsOfUnknownMeaningLast) {
  struct Row {
    const char* name;
    // The text is a regular expression, so parentheses that belong to the output are escaped and "
    // +" stands for the padding between columns.
    const char* line;  // a whole line of `show NAME`
  };
  // A stored code need not look like its meaning: stop bits 10 reads as "1 stop bit". Ids are
  // printed in hexadecimal with their leading zero, as in 0x0957, the way they appear in the
  // resource name.
  const Row rows[] = {
      {"ASRL2::INSTR", "  TagInterfaceKind +ulong +5 \\(serial\\)"},
      {"ASRL2::INSTR", "  TagParity +ulong +2 \\(even\\)"},
      {"ASRL2::INSTR", "  TagStopBits +ulong +10 \\(1 stop bit\\)"},
      {"ASRL2::INSTR", "  TagFlowControl +ulong +0 \\(none\\)"},
      {"USB0::0x0957::0x1755::MY4711::1::RAW", "  TagManufacturerId +ulong +0x0957"},
      {"USB0::0x0957::0x1755::MY4711::1::RAW", "  TagModelCode +ulong +0x1755"},
      {"PXI0::1::BACKPLANE", "  TagBackplaneKind +ulong +1 \\(PXI\\)"},
      {"lan-dmm", "  TagPresent +long +1 \\(present\\)"},
      {"TCPIP0::192.168.10.31::5025::SOCKET", "  TagPresent +long +0 \\(absent\\)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const RunResult shown = Run({"show", row.name});
    ASSERT_EQ(shown.status, 0) << shown.err;
    // The item's name takes the first line, so even the first property has a newline before it for
    // this pattern to match.
    EXPECT_TRUE(std::regex_search(shown.out, std::regex(std::string("\n") + row.line + "\n"))) << shown.out;
  }

  // The canonical name heads the output, whatever case the name was given in; the tags the
  // system carries without knowing their meaning follow the others, with their numbers.
  const RunResult shown = Run({"show", "usb0::0x1ab1::0x0588::DS1ZA1234::0::instr"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_THAT(shown.out, StartsWith("USB0::0x1AB1::0x0588::DS1ZA1234::0::INSTR\n"));
  // The position of this heading splits the output in two: tags with a known meaning must be found
  // before it, the others after it.
  const size_t group = shown.out.find("\n  tags of unknown meaning:\n");
  ASSERT_NE(group, std::string::npos) << shown.out;
  EXPECT_LT(shown.out.find("TagStatic"), group);
  EXPECT_GT(shown.out.find("  Tag101C (0x101C000)  long   1\n"), group);
  EXPECT_GT(shown.out.find("  Tag1037 (0x1037000)  ulong  1310720\n"), group);

  // JSON: the raw value, and the words where a code has them.
  const json item = RunJson({"show", "ASRL2::INSTR"});
  std::map<std::string, json> byName;
  for (const json& property : item["properties"]) byName[property["tag"]] = property;
  EXPECT_EQ(byName["TagParity"]["value"], 2);
  EXPECT_EQ(byName["TagParity"]["text"], "even");
  // The JSON text is the bare "1", where the text form says "1 stop bit".
  EXPECT_EQ(byName["TagStopBits"]["text"], "1");
  // A baud rate is a plain number and not a code, so it gets no words and the key is left out.
  EXPECT_EQ(byName["TagBaudRate"].count("text"), 0u);
  EXPECT_EQ(byName["Tag101C"]["known"], false);
  // Tag101C carries known as false, while TagParity has no such key at all. A reader of the JSON
  // has to treat a missing key as known.
  EXPECT_EQ(byName["TagParity"].count("known"), 0u);

  const json serial = RunJson({"serial", "ASRL2::INSTR"});
  // The words are compared with those from show instead of with literals, so the commands cannot
  // drift apart in wording without failing here.
  EXPECT_EQ(serial["parity"], byName["TagParity"]["text"]);
  EXPECT_EQ(serial["stopBits"], byName["TagStopBits"]["text"]);
  // Here the words are the main values and the raw numbers sit in "codes". The nested braces of
  // name and value pairs build a JSON object, not an array.
  EXPECT_EQ(serial["codes"], json({{"parity", 2}, {"stopBits", 10}, {"flow", 0}}));

  const json exported = RunJson({"export"});
  for (const json& entry : exported["items"]) {
    if (entry["name"] != "ASRL2::INSTR") continue;
    // In an export the raw code and its words are in two parallel objects, "properties" and
    // "text", under the same tag. In show both are in the one property.
    EXPECT_EQ(entry["properties"]["TagParity"], 2);
    EXPECT_EQ(entry["text"]["TagParity"], byName["TagParity"]["text"]);
    EXPECT_EQ(entry["text"]["TagStopBits"], byName["TagStopBits"]["text"]);
    EXPECT_EQ(entry["text"]["TagInterfaceKind"], "serial");
  }
}

// The demo's ASRL2 differs from ASRL1 in being read here as 57600 baud with even parity, and the
// one text line must match exactly, including its units. "changed" has to be false because no
// setting was given to write.
TEST_F(VisasysTest, SerialWithoutOptionsShowsThePortSettings) {
  const RunResult result = Run({"serial", "ASRL2::INSTR"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "ASRL2::INSTR: 57600 baud, 8 data bits, parity even, 1 stop bit, flow control none\n");
  const json settings = RunJson({"serial", "ASRL2::INSTR"});
  EXPECT_EQ(settings["baud"], 57600);
  EXPECT_EQ(settings["parity"], "even");
  EXPECT_EQ(settings["stopBits"], "1");
  EXPECT_EQ(settings["changed"], false);
}

// Runs the export once to a file and once to standard output. Three of the demo's items are
// exported, all of them serial ports.
TEST_F(VisasysTest, ExportWritesTheSerialSettingsOfEveryPort) {
  const std::string file = demo_.File("export.json");
  const RunResult result = Run({"export", file});
  ASSERT_EQ(result.status, 0) << result.err;
  // With a file argument, standard output holds only this confirmation. The document itself is
  // read back from the file.
  EXPECT_EQ(result.out, "exported 3 items to " + file + "\n");
  const json document = json::parse(ReadFile(file));
  EXPECT_EQ(document["expert"], "zu-visa");
  EXPECT_EQ(document["exportTags"],
            json({"TagBaudRate", "TagDataBits", "TagParity", "TagStopBits", "TagFlowControl"}));
  // Keyed by name so that the order of the items in the document does not matter. The size check
  // that follows keeps the lookups below from being made on an incomplete list.
  std::map<std::string, json> items;
  for (const json& item : document["items"]) items[item["name"]] = item["properties"];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items["ASRL2::INSTR"]["TagBaudRate"], 57600);
  EXPECT_EQ(items["ASRL2::INSTR"]["TagParity"], 2);
  EXPECT_EQ(items["ASRL1::INSTR"]["TagStopBits"], 10);
  // TagInterfaceKind is among an item's properties although "exportTags" does not list it, so the
  // properties hold more than the five tags named there.
  EXPECT_EQ(items["ASRL10::INSTR"]["TagInterfaceKind"], 5);
  // Without a file the document goes to standard output.
  const RunResult toStdout = Run({"export"});
  ASSERT_EQ(toStdout.status, 0);
  // Two separate runs have to give equal documents, so a value that changes from run to run, such
  // as a time of export, would break this test.
  EXPECT_EQ(json::parse(toStdout.out), document);
}

// Bad input: the one line on standard error, the exit status, the JSON error report, and no
// file touched.
TEST_F(VisasysTest, BadInputGivesItsMessageAndStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // part of the one line on standard error
  };
  // One character more than the 80 that an alias may have.
  const std::string longAlias(81, 'a');
  // The status depends on who rejects the input. Removing "dmm" reaches the expert, which refuses
  // it, so the status is 1; removing "nothing" finds no resource and gives 4; renaming "dmm" names
  // an item of the wrong kind and gives 2. The last case is compiled in only when the build names
  // a VISA library: it is a library without the entry point, where the case before it is a path
  // that cannot be loaded.
  const Case cases[] = {
      {{"frobnicate"}, 2, "visasys: error: unknown command 'frobnicate'"},
      {{"--frobnicate"}, 2, "visasys: error: unknown option '--frobnicate'"},
      {{}, 2, "visasys: error: A subcommand is required"},
      {{"show", "nothing"}, 4, "visasys: no item named 'nothing': VQ_E_RESOURCE_NOT_ACCESSIBLE (0x80040375)"},
      {{"alias", "nothing", "x"}, 4, "no item named 'nothing'"},
      {{"remove", "nothing"}, 4, "no configured resource named 'nothing': VQ_E_RESOURCE_NOT_ACCESSIBLE"},
      {{"remove", "dmm"}, 1, "removing GPIB0::5::INSTR: VQ_E_NOT_DELETABLE (0x8004038F)"},
      {{"add", "tcpip", "127.0.0.1", "--port", "70000"}, 1,
       "add tcpip TCPIP0::127.0.0.1::70000::SOCKET: VQ_E_INVALID_VALUE (0x8004037F): the port must be 1 to 65535"},
      {{"alias", "GPIB1::3::INSTR", "bad alias"}, 1,
       "alias 'bad alias' for GPIB1::3::INSTR: VQ_E_INVALID_ALIAS (0x8004037A): an alias has at most 80"},
      {{"alias", "GPIB1::3::INSTR", longAlias}, 1, "VQ_E_INVALID_ALIAS (0x8004037A)"},
      {{"alias", "GPIB1::3::INSTR"}, 2, "give the new ALIAS, or --remove"},
      {{"alias", "GPIB1::3::INSTR", "x", "--remove"}, 2, "excludes --remove"},
      {{"rename", "TCPIP0::192.168.10.31::5025::SOCKET", "--host", "192.168.10.32", "--port", "70000"}, 1,
       "renaming TCPIP0::192.168.10.31::5025::SOCKET to TCPIP0::192.168.10.32::70000::SOCKET: "
       "VQ_E_INVALID_VALUE (0x8004037F): Invalid value for port."},
      {{"rename", "TCPIP0::192.168.10.31::5025::SOCKET", "--host", "h", "--device", "inst0"}, 2,
       "is a socket; give --port, not --device"},
      {{"rename", "dmm", "--host", "h"}, 2, "GPIB0::5::INSTR is a GPIB item, not a TCP/IP resource"},
      {{"serial", "psu", "--data-bits", "9"}, 1, "VQ_E_INVALID_VALUE (0x8004037F): Invalid value for data bits."},
      {{"serial", "psu", "--parity", "sometimes"}, 2, "--parity"},
      {{"serial", "psu", "--baud", "fast"}, 2, "--baud"},
      {{"serial", "dmm", "--baud", "9600"}, 2, "serial: GPIB0::5::INSTR is a GPIB item, not a serial port"},
      {{"add", "tcpip", "127.0.0.1", "--port", "5025", "--device", "inst0"}, 2, "--port excludes --device"},
      {{"add", "tcpip", "127.0.0.1", "--port", "-1"}, 2, "--port"},
      {{"add"}, 2, "A subcommand is required"},
      {{"import", "/nonexistent/export.json"}, 5, "cannot read /nonexistent/export.json"},
      {{"--plugin", "/nonexistent/libzuVISAsys.so", "list"}, 3,
       "visasys: cannot load the plug-in /nonexistent/libzuVISAsys.so: "},
#ifdef VISASYS_VISA_LIBRARY
      {{"--plugin", VISASYS_VISA_LIBRARY, "list"}, 3, "has no entry point createSysApiExpert"},
#endif
  };
  // Read once for the whole loop. All cases share one demo system, so a case that changed the file
  // would make the later ones fail as well; the first failure is the one to look at.
  const std::string config = ReadFile(demo_.ConfigFile());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult result = Run(c.args);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_THAT(result.err, HasSubstr(c.message));
    // Exactly one newline means a single line of message, with no usage text or second report
    // after it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.out, "");

    std::vector<std::string> json_args{"--json"};
    // The option goes in front of the command, so the case with no arguments runs with --json
    // alone and still has to report a missing subcommand.
    json_args.insert(json_args.end(), c.args.begin(), c.args.end());
    const RunResult asJson = Run(json_args);
    EXPECT_EQ(asJson.status, c.status);
    // With --json the error report is on standard output, the stream that has to stay empty in the
    // text form.
    const json report = json::parse(asJson.out)["error"];
    EXPECT_EQ(report["status"], c.status);
    const std::string prefix = "visasys: ";
    // The JSON message does not repeat the program name, so the prefix is cut from the expected
    // text: "visasys: error: unknown command 'frobnicate'" becomes "error: unknown command
    // 'frobnicate'". Expected texts that begin later in the line are used as they are.
    const std::string message = c.message.rfind(prefix, 0) == 0 ? c.message.substr(prefix.size()) : c.message;
    EXPECT_THAT(report["message"].get<std::string>(), HasSubstr(message));
    // Every report has a code: the plug-in's, or without one the host's own for the status.
    ASSERT_TRUE(report.contains("code") && report.contains("codeName")) << report.dump();
    // A "(0x" in the message means it already quotes a code. Then name and code must agree with
    // the text, as in "VQ_E_NOT_DELETABLE (0x8004038F)". Without it the code must be the host's,
    // whose last digit equals the status: status 2 gives 0xA0560002.
    if (report["message"].get<std::string>().find("(0x") == std::string::npos) {
      const std::map<int, std::pair<std::string, std::string>> hostCodes{
          {1, {"0xA0560001", "VISASYS_E_REFUSED"}}, {2, {"0xA0560002", "VISASYS_E_USAGE"}},
          {3, {"0xA0560003", "VISASYS_E_PLUGIN"}},  {4, {"0xA0560004", "VISASYS_E_NO_ITEM"}},
          {5, {"0xA0560005", "VISASYS_E_FILE"}}};
      EXPECT_EQ(report["code"], hostCodes.at(c.status).first);
      EXPECT_EQ(report["codeName"], hostCodes.at(c.status).second);
    } else {
      EXPECT_THAT(report["message"].get<std::string>(),
                  HasSubstr(report["codeName"].get<std::string>() + " (" + report["code"].get<std::string>() + ")"));
    }
    // Checked after both runs of a case, so it covers the text form and the JSON form.
    EXPECT_EQ(ReadFile(demo_.ConfigFile()), config);
  }
}

// The exit statuses have to appear in the help of the program, of a command and of a nested
// command, so the text is checked at all three depths.
TEST_F(VisasysTest, HelpListsTheCommandsAndTheExitStatuses) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"alias", "--help"}, {"add", "tcpip", "--help"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult result = Run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Exit status:\n  0    success\n  1    the expert refused"));
  }
  const RunResult top = Run({"--help"});
  for (const char* command : {"list", "show", "alias", "add", "remove", "serial", "rename", "watch", "export", "import"}) {
    // A command counts as listed only at the start of a line, after two spaces and with padding
    // behind it, so a mention inside a description does not satisfy the check.
    EXPECT_TRUE(std::regex_search(top.out, std::regex(std::string("\n  ") + command + " +"))) << command;
  }
  const RunResult version = Run({"--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  // The version macro has to be a string literal, because it is joined to its neighbours at
  // compile time.
  EXPECT_EQ(version.out, "visasys " VISASYS_VERSION "\n");
}

// Each command's help shows how it is used, beginning with the command itself, and says that
// --json works there too.
TEST_F(VisasysTest, EveryCommandsHelpHasAnExampleOfItself) {
  // A nested command is a list of words, as they are passed to the program. The list is kept by
  // hand, so a new command is checked only once it is added here.
  const std::vector<std::vector<std::string>> commands{
      {"list"},  {"show"},  {"alias"},  {"add"},   {"add", "tcpip"}, {"add", "serial-enet"}, {"remove"},
      {"serial"}, {"rename"}, {"watch"}, {"export"}, {"import"},      {"query"}, {"discover"}, {"serve"}};
  for (const std::vector<std::string>& command : commands) {
    std::string words;
    // Joins the words with single spaces, so {"add", "tcpip"} becomes "add tcpip". The result goes
    // into a regular expression unescaped, so a command name must not contain characters that are
    // special there.
    for (const std::string& word : command) words += (words.empty() ? "" : " ") + word;
    SCOPED_TRACE(words);
    std::vector<std::string> args = command;
    args.push_back("--help");
    const RunResult help = Run(args);
    EXPECT_EQ(help.status, 0) << help.err;
    const size_t examples = help.out.find("\nExamples:\n");
    ASSERT_NE(examples, std::string::npos) << help.out;
    // The search starts at the examples heading, so a usage line further up does not count. The
    // space or newline after the words makes sure the command name ends there.
    EXPECT_TRUE(std::regex_search(help.out.substr(examples),
                                  std::regex("\n  visasys (--json )?" + words + "[ \n]")))
        << help.out;
    EXPECT_THAT(help.out, HasSubstr("--json and --plugin PATH (see visasys --help) may also follow the command."));
  }
}

// The environment is changed on demo_ before each run. The first run checks the text report and
// the second the JSON one.
TEST_F(VisasysTest, AnExpertThatCannotStartIsReportedAsSuch) {
  // The cache file's directory does not exist, so the cache (and so the expert) cannot start.
  demo_.environment()["SIMVISA_RSRCID_PATH"] = demo_.File("missing/rsrcid.xml");
  const RunResult result = Run({"list"});
  EXPECT_EQ(result.status, 3);
  EXPECT_THAT(result.err, HasSubstr("could not initialise: E_FAIL (0x80004005)"));
  // The message names the files as the VISA library gives them, what is wrong with them, and
  // the variables that tell the stand-in library where they are.
  EXPECT_THAT(result.err, HasSubstr("the configuration file " + demo_.ConfigFile() + " and"));
  EXPECT_THAT(result.err, HasSubstr("cache file " + demo_.File("missing/rsrcid.xml") + " (its directory " +
                                    demo_.File("missing") + " does not exist)"));
  EXPECT_THAT(result.err, HasSubstr("from SIMVISA_CONFIG_INI and SIMVISA_RSRCID_PATH"));
  EXPECT_THAT(result.err, HasSubstr("(all four are set;"));

  demo_.environment()["SIMVISA_FRAMEWORK_DIR"] = "";
  // The cache path set above still points into the missing directory, so this run fails at the
  // same point. What differs is the note on the variables, which must now name
  // SIMVISA_FRAMEWORK_DIR. In JSON that explanation is in "detail", apart from the message.
  const RunResult unset = Run({"--json", "list"});
  EXPECT_EQ(unset.status, 3);
  const json report = json::parse(unset.out)["error"];
  EXPECT_EQ(report["codeName"], "E_FAIL");
  EXPECT_THAT(report["detail"].get<std::string>(), HasSubstr("(not set here: SIMVISA_FRAMEWORK_DIR;"));
}

// The configuration has to be the same after every rejected file.
TEST_F(VisasysTest, ImportRejectsAFileThatIsNoExportBeforeChangingAnything) {
  const std::string config = ReadFile(demo_.ConfigFile());
  struct Case {
    std::string content;
    std::string message;
  };
  // The cases go from the outside in: the syntax, the "items" list, an item's name, the type of a
  // value, an unknown tag. Each stops at a different check. Items are counted from 1 in the
  // message, so the first one is "item 1".
  const Case cases[] = {
      {"{ not json", "is not valid JSON"},
      {"{\"expert\": \"zu-visa\"}", "has no \"items\" list"},
      {R"({"items": [{"properties": {}}]})", "item 1 has no \"name\""},
      {R"({"items": [{"name": "ASRL1::INSTR", "properties": {"TagBaudRate": "fast"}}]})",
       "TagBaudRate must be an unsigned 32-bit number"},
      {R"({"items": [{"name": "ASRL1::INSTR", "properties": {"TagNoSuchThing": 1}}]})",
       "unknown property 'TagNoSuchThing'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    zu::testing::TempDir dir;
    const std::string file = dir.Write("import.json", c.content);
    const RunResult result = Run({"import", file});
    EXPECT_EQ(result.status, 5);
    EXPECT_THAT(result.err, HasSubstr(c.message));
    EXPECT_EQ(ReadFile(demo_.ConfigFile()), config);
  }
}

#ifdef VISASYS_RSRCID_PROGRAM
// watch prints each notice as it arrives; the cache file is rewritten by the maintainer tool,
// as another process on the rack would. Both output forms.
TEST_F(VisasysTest, WatchPrintsANoticeWhenTheCacheFileIsRewrittenAndStopsOnASignal) {
  for (const bool asJson : {false, true}) {
    SCOPED_TRACE(asJson ? "json" : "text");
    // Each pass adds a different resource. The one from the first pass is still in the cache file
    // during the second, so adding it again would not be a new item to announce.
    const std::string resource = asJson ? "GPIB1::15::INSTR" : "GPIB1::14::INSTR";
    std::vector<std::string> args{"watch"};
    if (asJson) args.insert(args.begin(), "--json");
    ChildProcess watch(kProgram, args, demo_.environment());
    // Wait until the program says it is watching before touching the cache file. A rewrite that
    // came earlier could be missed, and the test would then wait for a notice that never comes.
    ASSERT_NE(watch.ReadLineWhere(2, [](const std::string& line) { return line.find("watching") != std::string::npos; }),
              "");
    // The qualified name is needed because a plain Run here means the fixture's method, which
    // starts visasys. The -f option points the tool at this test's own copy of the cache file.
    const RunResult added = zu::testing::Run(
        VISASYS_RSRCID_PROGRAM,
        {"-f", demo_.CacheFile(), "add", "GPIB1", resource, "--manufacturer", "Quendrix", "--model", "QX-33622A"},
        {});
    ASSERT_EQ(added.status, 0) << added.err;
    // Lines that do not mention the resource are passed over, so other notices may come first.
    const std::string notice =
        watch.ReadLineWhere(1, [&](const std::string& line) { return line.find(resource) != std::string::npos; });
    ASSERT_NE(notice, "") << "no notice for " << resource;
    if (asJson) {
      const json parsed = json::parse(notice);
      EXPECT_EQ(parsed["kind"], "added");
      EXPECT_EQ(parsed["code"], 1);
      EXPECT_EQ(parsed["names"], json({resource}));
      EXPECT_TRUE(std::regex_match(parsed["time"].get<std::string>(),
                                   std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
    } else {
      // regex_match has to cover the whole line: a UTC time with milliseconds, two spaces, the
      // kind, two spaces and the names.
      EXPECT_TRUE(std::regex_match(notice, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z  added  .*)")))
          << notice;
      EXPECT_THAT(notice, ::testing::EndsWith("  added  " + resource));
    }
    // Ctrl-C, or a service manager's SIGTERM: either withdraws the sink and ends normally.
    watch.Signal(asJson ? SIGTERM : SIGINT);
    const RunResult stopped = watch.Finish();
    // Status 0 shows that the program handled the signal and left by itself; a process killed by
    // the signal would have no normal exit status.
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    // The words in parentheses are the system's descriptions of SIGTERM and SIGINT, so they also
    // show which of the two signals was received.
    EXPECT_THAT(stopped.err, HasSubstr(asJson ? "stopped watching (Terminated)" : "stopped watching (Interrupt)"));
  }
}
#endif

}  // namespace
}  // namespace visasys::testing
