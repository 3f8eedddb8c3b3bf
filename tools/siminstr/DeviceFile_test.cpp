// zu-siminstr's instruments with state: pyvisa-sim device files and the description's own
// devices, properties and channels, answered message by message; what such files may not
// say, refused with its line; and a device file served by the program on a socket and a pty.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/testing/FileContents.h"
#include "foundation/testing/ServerProcess.h"
#include "foundation/testing/TempDir.h"
#include "kit/UniqueFd.h"
#include "tools/siminstr/InstrumentDescription.h"
#include "tools/siminstr/PropertyFormat.h"
#include "tools/siminstr/ScpiDevice.h"
#include "tools/siminstr/SimInstrTestClient.h"

namespace siminstr {
namespace {

using Answer = std::optional<std::string>;
// No answer at all, which must stay distinct from an empty one: "!RUN" has no r and expects kNone,
// while "!BEEP" has an empty r and expects "".
const Answer kNone = std::nullopt;

// One message and the answer it must get. Steps of a conversation run in order against the same
// device, so an expected answer may depend on the setters and refusals before it.
struct Step {
  std::string message;
  Answer answer;
};

// A description and the messages sent to the first instrument it yields. The text in what labels
// failures, so that a failing step can be traced to its conversation.
struct Conversation {
  const char* what;
  std::string yaml;
  std::vector<Step> steps;
};

// The first device of the default file's kind: dialogues, float and int properties, a setter
// with its own error answer, a valid list, and an error answer for everything else.
const char* const kSignalGenerator = R"(spec: "1.1"
devices:
  device 1:
    eom:
      TCPIP SOCKET: {q: "\n", r: "\n"}
      ASRL INSTR: {q: "\r\n", r: "\r\n"}
      USB INSTR: {q: "\n", r: "\n"}
    error: ERROR
    dialogues:
      - q: "?IDN"
        r: "LSG Serial #1234"
      - q: "!CAL"
        r: OK
      - q: "!RUN"
      - q: "!BEEP"
        r: ""
    properties:
      frequency:
        default: 100.0
        getter: {q: "?FREQ", r: "{:.2f}"}
        setter: {q: "!FREQ {:.2f}", r: OK, e: FREQ_ERROR}
        specs: {min: 1, max: 100000, type: float}
      output_enabled:
        default: 0
        getter: {q: "?OUT", r: "{:d}"}
        setter: {q: "!OUT {:d}", r: OK}
        specs: {valid: [0, 1], type: int}
      name:
        default: gen
        getter: {q: "?NAME", r: "<{:s}>"}
        setter: {q: "!NAME {:s}", r: ""}
        specs: {valid: [gen, lab]}
resources:
  TCPIP::127.0.0.1::0::SOCKET: {device: device 1}
  ASRL7::INSTR: {device: device 1}
)";

// Each entry starts from the defaults of its own YAML, so entries can be added or moved freely,
// but steps within one cannot. Registers collect bits, not counts: after "INST P99V" and
// "NO:SUCH?" the register reads 32, not 64. Queues do count: "RANG 9" and "BOGUS" leave two
// entries, so the third query gets the default. The block answer "#212" means that 2 digits follow
// and give the length 12; its bytes include a zero byte, so the string is built with an explicit
// length.
const std::vector<Conversation> kConversations = {
    {"dialogues, properties and their specs, as pyvisa-sim answers them",
     kSignalGenerator,
     {{"?IDN", "LSG Serial #1234"},
      {"!CAL", "OK"},
      {"!RUN", kNone},   // a dialogue without r: no answer
      {"!BEEP", ""},     // an empty r: an empty answer
      {"?FREQ", "100.00"},
      {"!FREQ 20.5", "OK"},
      {"?FREQ", "20.50"},  // the setter changed what the getter answers
      {"!FREQ 0.5", "FREQ_ERROR"},  // below min: the setter's own error answer
      {"!FREQ __import__('os').system('true')", "FREQ_ERROR"},  // not a float: only a refused value
      {"?FREQ", "20.50"},
      {"!OUT 1", "OK"},
      {"?OUT", "1"},
      {"!OUT 2", "ERROR"},    // not in valid: the device's error
      {"!OUT 1.5", "ERROR"},  // an int property takes no fraction
      {"!OUT {0.__class__}", "ERROR"},
      {"?OUT", "1"},
      {"!NAME lab", ""},
      {"?NAME", "<lab>"},
      {"!NAME {0.__class__.__mro__}", "ERROR"},
      {"?NAME", "<lab>"},
      {"*IDN?", "ERROR"},  // only what the file says: no common commands
      {"?IDN;?OUT", "LSG Serial #1234\n1"},  // the delimiter splits a line; each answer terminated
      {"!BOGUS", "ERROR"}}},
    {"a status register and no error answer",
     R"(spec: "1.0"
devices:
  device 2:
    dialogues: [{q: "*IDN?", r: "SCPI,MOCK,VERSION_1.0"}]
    error:
      status_register:
        - {q: "*ESR?", command_error: 32, query_error: 4}
    properties:
      voltage:
        default: 1.0
        getter: {q: ":VOLT:IMM:AMPL?", r: "{:+.8E}"}
        setter: {q: ":VOLT:IMM:AMPL {:.3f}"}
        specs: {min: 1, max: 6, type: float}
      rail:
        default: P6V
        getter: {q: "INST?", r: "{:s}"}
        setter: {q: "INST {:s}"}
        specs: {valid: ["P6V", "P25V", "N25V"], type: str}
resources:
  TCPIP::127.0.0.1::0::SOCKET: {device: device 2}
)",
     {{"*IDN?", "SCPI,MOCK,VERSION_1.0"},
      {":VOLT:IMM:AMPL?", "+1.00000000E+00"},
      {":VOLT:IMM:AMPL 2.5", kNone},
      {":VOLT:IMM:AMPL?", "+2.50000000E+00"},
      {"*ESR?", "0"},
      {":VOLT:IMM:AMPL 7", kNone},
      {":VOLT:IMM:AMPL?", "+2.50000000E+00"},
      {"*ESR?", "32"},
      {"*ESR?", "0"},  // read and cleared
      {"INST P25V", kNone},
      {"INST?", "P25V"},
      {"INST P99V", kNone},
      {"NO:SUCH?", kNone},
      {"*ESR?", "32"}}},
    {"an error queue answered by its own query",
     R"(spec: "1.1"
devices:
  device 4:
    error:
      error_queue:
        - {q: ':SYST:ERR?', default: '0, No Error', command_error: '1, Command error'}
    properties: {range: {default: 2, setter: {q: "RANG {:d}"}, specs: {valid: [2, 20], type: int}}}
resources: {TCPIP::127.0.0.1::0::SOCKET: {device: device 4}}
)",
     {{":SYST:ERR?", "0, No Error"},
      {"RANG 20", kNone},
      {"RANG 9", kNone},
      {"BOGUS", kNone},
      {":SYST:ERR?", "1, Command error"},
      {":SYST:ERR?", "1, Command error"},
      {":SYST:ERR?", "0, No Error"},
      {"SYST:ERR?", kNone}}},  // not the configured query, and no common commands
    {"channels named in the query, and channels selected by a property",
     R"(spec: "1.1"
devices:
  device 1:
    error: ERROR
    properties:
      selected_channel:
        default: 1
        getter: {q: 'I?', r: '{}'}
        setter: {q: 'I {}'}
    channels:
      type1:
        ids: [1, 2]
        can_select: False
        properties:
          frequency:
            default: 1.0
            getter: {q: 'F?', r: '{:.3f}'}
            setter: {q: 'F {:.3f}'}
            specs: {type: float, min: 1.0, max: 10.0}
      channel:
        ids: [1, 2, 3]
        can_select: True
        properties:
          voltage: {default: 1.0, specs: {min: 1, max: 6, type: float},
                    getter: {q: "CH {ch_id}:VOLT?", r: "{:+.8E}"}, setter: {q: "CH {ch_id}:VOLT {:.3f}"}}
resources:
  TCPIP::127.0.0.1::0::SOCKET: {device: device 1}
)",
     {{"F?", "1.000"},
      {"I 2", kNone},
      {"I?", "2"},
      {"F 5.5", kNone},
      {"F?", "5.500"},
      {"I 1", kNone},
      {"F?", "1.000"},  // each channel keeps its own value
      {"F 20", "ERROR"},
      {"I 9", kNone},
      {"F?", "ERROR"},  // no such channel selected: not understood
      {"CH 2:VOLT 3.5", kNone},
      {"CH 2:VOLT?", "+3.50000000E+00"},
      {"ch 3:volt?", "+1.00000000E+00"},
      {"CH 4:VOLT?", "ERROR"},
      {"CH 4:VOLT 2", "ERROR"},
      {"CH 1:VOLT 9", "ERROR"}}},
    {"the description's own instrument on a model, with an inline property and a block",
     R"(devices:
  psu:
    properties:
      voltage: {default: 1.0, getter: {q: "VOLT?", r: "{:.3f}"}, setter: {q: "VOLT {}"}, specs: {max: 30, min: 0}}
instruments:
  - name: supply
    serve: tcp
    model: psu
    idn: Q,P,1,1
    dialogues: [{q: "DATA?", block: 12}]
    properties:
      mode:
        default: 1
        getter: {q: "MODE?", r: "{:d}"}
        setter: {q: "MODE {:d}"}
        specs: {valid: [1, 2], type: int}
)",
     {{"*IDN?", "Q,P,1,1"},
      {"VOLT?", "1.000"},
      {"VOLT 12.25", kNone},
      {"VOLT?", "12.250"},
      {"VOLT 31", kNone},
      {"VOLT abc", kNone},
      {"MODE 2", kNone},
      {"MODE?", "2"},
      {"MODE 3", kNone},
      {"SYST:ERR?", "-222,\"Data out of range\""},
      {"SYST:ERR?", "-104,\"Data type error\""},
      {"SYST:ERR?", "-222,\"Data out of range\""},
      {"SYST:ERR?", "0,\"No error\""},
      {"*ESR?", "16"},
      {"DATA?", std::string("#212") + std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b", 12)},
      {"VOLT?;MODE?", kNone}}},  // own descriptions do not split at a delimiter
};

// Handles messages directly in ScpiDevice, without any socket or pty, so a failure here points at
// reading the description or at answering, not at an endpoint.
TEST(DeviceFileAnswers, EachConversationGoesAsTheFileSays) {
  for (const Conversation& conversation : kConversations) {
    SCOPED_TRACE(conversation.what);
    // The directory matters to a device file only as the front part of a pty's link name, so a
    // fixed one will do for answers.
    const std::vector<InstrumentDescription> instruments = ReadInstrumentDescriptions(conversation.yaml, "/tmp");
    // A new device for each conversation keeps values, registers and queues from leaking into the
    // next. The first resource is a tcp one in the device files above, whose newline termination
    // leaves no trace in the expected answers.
    ScpiDevice device(instruments.at(0));
    for (const Step& step : conversation.steps) {
      // Fresh for each step, so that the text printed with a failure belongs to that message and
      // not to an earlier one.
      std::string note;
      EXPECT_EQ(device.Handle(step.message, &note), step.answer) << step.message << " (" << note << ")";
    }
  }
}

// Checks what follows from the resource name alone: the transport, the address, port, device name
// or link, and which eom entry of the device applies.
TEST(DeviceFileAnswers, TheResourceNameChoosesTheEndpointAndItsTermination) {
  const std::vector<InstrumentDescription> instruments = ReadInstrumentDescriptions(kSignalGenerator, "/run/bench");
  // An assertion, because the lines below index both elements and would read past the end of a
  // shorter vector.
  ASSERT_EQ(instruments.size(), 2u);
  EXPECT_EQ(instruments[0].name, "TCPIP::127.0.0.1::0::SOCKET");
  EXPECT_EQ(instruments[0].transport, Transport::kTcp);
  EXPECT_EQ(instruments[1].transport, Transport::kPty);
  // The link is the given directory, a slash and the first field of the name: "/run/bench" and
  // "ASRL7".
  EXPECT_EQ(instruments[1].link, "/run/bench/ASRL7");
  // ASRL INSTR ends answers with \r\n: the endpoint adds the newline.
  ScpiDevice serial(instruments[1]);
  std::string note;
  // With the termination "\r\n" the device leaves "\r" at the end, and the newline completes it on
  // the way out.
  EXPECT_EQ(serial.Handle("?IDN", &note), Answer("LSG Serial #1234\r"));
  // Between two answers of one line the whole termination stands, "\r\n"; only the last answer
  // lacks its newline. The 0 is the default of output_enabled.
  EXPECT_EQ(serial.Handle("?IDN;?OUT", &note), Answer("LSG Serial #1234\r\n0\r"));
  // The expected columns are transport, address, port and device name. Port 0 stands for a name
  // that gives none, and inst0 for a VXI-11 name without a device. The comma in gpib0,5 is part of
  // the device name, whereas behind HiSLIP0 it introduces the port.
  const std::vector<std::pair<std::string, std::vector<std::string>>> names = {
      {"TCPIP0::localhost::5025::SOCKET", {"tcp", "127.0.0.1", "5025", ""}},
      {"TCPIP::127.0.0.1::INSTR", {"vxi11", "127.0.0.1", "0", "inst0"}},
      {"TCPIP0::localhost:2222::INSTR", {"vxi11", "127.0.0.1", "2222", "inst0"}},
      {"TCPIP1::127.0.0.3::gpib0,5::INSTR", {"vxi11", "127.0.0.3", "0", "gpib0,5"}},
      {"TCPIP0::localhost::hislip0::INSTR", {"hislip", "127.0.0.1", "0", "hislip0"}},
      {"TCPIP0::127.0.0.4::HiSLIP0,4881::INSTR", {"hislip", "127.0.0.4", "4881", "HiSLIP0"}},
  };
  for (const auto& [name, expected] : names) {
    SCOPED_TRACE(name);
    // An empty device definition is enough, since the endpoint comes from the resource name. The
    // name needs no quotes: in YAML a colon ends a plain key only when a space follows, so the
    // "::" inside it stays text.
    const std::vector<InstrumentDescription> one = ReadInstrumentDescriptions(
        "spec: '1.1'\ndevices:\n  d: {}\nresources:\n  " + name + ": {device: d}\n", "/tmp");
    // Stops this test before one[0] is read if the name yielded no instrument.
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(TransportName(one[0].transport), expected[0]);
    EXPECT_EQ(one[0].address, expected[1]);
    EXPECT_EQ(std::to_string(one[0].port), expected[2]);
    // A tcp instrument has no device name to compare; the empty column of the SOCKET row is only a
    // filler.
    if (one[0].transport == Transport::kVxi11 || one[0].transport == Transport::kHislip) {
      EXPECT_EQ(one[0].device, expected[3]);
    }
  }
}

// The README's device file answers as the README says.
TEST(DeviceFileAnswers, TheReadmeDeviceFileAnswersAsItSays) {
  // Reads the documentation itself instead of a copy of its example, so that changing one without
  // the other fails here.
  const std::string readme = zu::testing::ReadFile(SIMINSTR_README);
  // Looking for spec: directly behind the fence skips YAML blocks that show the other kind of
  // description.
  const size_t begin = readme.find("```yaml\nspec:");
  ASSERT_NE(begin, std::string::npos);
  // The opening fence with its newline, "```yaml\n", is 8 characters long. Searching from behind
  // it finds the closing fence instead of the opening one again, and the same 8 is taken off the
  // length below.
  const size_t end = readme.find("```", begin + 8);
  const std::vector<InstrumentDescription> instruments =
      ReadInstrumentDescriptions(readme.substr(begin + 8, end - begin - 8), ".");
  // Guards the indexing below: the example has to yield one socket and one serial resource.
  ASSERT_EQ(instruments.size(), 2u);
  EXPECT_EQ(instruments[0].name, "TCPIP::localhost::10001::SOCKET");
  EXPECT_EQ(instruments[0].address, "127.0.0.1");
  EXPECT_EQ(instruments[0].port, 10001);
  // The directory "." is joined as it stands, so the link stays relative.
  EXPECT_EQ(instruments[1].link, "./ASRL1");
  ScpiDevice device(instruments[0]);
  // The order counts: "!FREQ 2500" changes what the second "?FREQ" answers. "!FREQ 0" gets the
  // setter's own error, while "*IDN?" gets the device's, because a device file brings no common
  // commands with it.
  for (const auto& [message, answer] : std::vector<std::pair<std::string, std::string>>{
           {"?FREQ", "100.00"}, {"!FREQ 2500", "OK"}, {"?FREQ", "2500.00"}, {"!FREQ 0", "FREQ_ERROR"}, {"*IDN?", "ERROR"}}) {
    std::string note;
    EXPECT_EQ(device.Handle(message, &note), Answer(answer)) << message;
  }
}

// Calls MessageTemplate directly with a typed value, since the same format gives different text by
// type: "{}" turns the real 100.0 into "100.0", but the integer 3 into "3".
TEST(DeviceFileAnswers, ValuesAreWrittenAsPythonFormatsThem) {
  // Each helper fills the one member that belongs to its type; a value with a type that does not
  // match the filled member would be formatted from the wrong one.
  auto integer = [](long long v) { Value value; value.type = ValueType::kInt; value.integer = v; return value; };
  auto real = [](double v) { Value value; value.type = ValueType::kFloat; value.real = v; return value; };
  // Sets no type and so relies on a new Value being a text.
  auto text = [](const char* v) { Value value; value.text = v; return value; };
  // Widths count the sign: "{:05d}" with -42 puts two zeros between the minus and the digits,
  // giving the 5 characters "-0042". Numbers are padded on the left, so "{:8.3f}" puts 3 blanks
  // before "3.142", while text is padded on the right. A precision cuts text: "{:.2s}" keeps "ab"
  // of "abc". In "{{{}}}" the outer pairs are literal braces and the inner "{}" is the field,
  // hence "{1}".
  const std::vector<std::tuple<std::string, Value, std::string>> cases = {
      {"{:.2f}", real(100.0), "100.00"},     {"{:+.8E}", real(1.0), "+1.00000000E+00"},
      {"{}", real(100.0), "100.0"},          {"{}", real(0.1), "0.1"},
      {"{}", real(1e16), "1e+16"},           {"{}", real(1.5e-7), "1.5e-07"},
      {"{:e}", real(12345.678), "1.234568e+04"}, {"{:8.3f}", real(3.14159), "   3.142"},
      {"{:05d}", integer(-42), "-0042"},     {"{:d}", integer(7), "7"},
      {"{:+d}", integer(7), "+7"},           {"{:.1f}", integer(2), "2.0"},
      {"{}", integer(3), "3"},               {"{:6s}", text("ab"), "ab    "},
      {"{:.2s}", text("abc"), "ab"},         {"V={:g}V", real(0.5), "V=0.5V"},
      {"{{{}}}", integer(1), "{1}"},
  };
  for (const auto& [format, value, expected] : cases) {
    // Several rows share the format "{}", so the rendered text in the failure is needed as well to
    // tell them apart.
    SCOPED_TRACE(format);
    const MessageTemplate parsed = MessageTemplate::Parse(format, false);
    EXPECT_EQ(parsed.Render(&value, ""), expected);
  }
}

// Expects the line number along with the reason in nearly every case, so the layout of the YAML
// built below is part of the test: a line added to a helper shifts the expected numbers.
TEST(DeviceFileRefusals, WhatAFileMayNotSayIsRefusedWithItsLine) {
  auto deviceFile = [](const std::string& device, const std::string& resources = "  ASRL1::INSTR: {device: d}\n") {
    return "spec: \"1.1\"\ndevices:\n  d:" + (device.empty() ? " {}\n" : "\n" + device) + "resources:\n" + resources;
  };
  const std::string property = "    properties:\n      p:\n        default: 1.0\n";  // lines 4 to 6
  const std::vector<std::pair<std::string, std::string>> cases = {
      // unknown keys at each level
      {"spec: \"1.1\"\ncolour: red\n", "line 2: unknown key colour"},
      {deviceFile("    colour: red\n"), "line 4: unknown key colour in a device"},
      {deviceFile("    bases: [x]\n"), "line 4: unknown key bases"},
      {deviceFile("    eom:\n      ASRL INSTR: {q: \"\\n\", end: \"\\n\"}\n"), "line 5: unknown key end in eom ASRL INSTR"},
      {deviceFile("    eom:\n      SERIAL LINE: {q: \"\\n\"}\n"), "line 5: eom: \"SERIAL LINE\" is not"},
      {deviceFile("    error: {response: {command_eror: X}}\n"), "line 4: unknown key command_eror in error response"},
      {deviceFile("    error: {queue: []}\n"), "line 4: unknown key queue in error"},
      {deviceFile("    error:\n      status_register:\n        - {q: '*ESR?', cmd: 1}\n"), "line 6: unknown key cmd"},
      {deviceFile("    dialogues:\n      - {q: A, answer: B}\n"), "line 5: a dialogue has q and r, not answer"},
      {deviceFile("    dialogues:\n      - {q: A, block: 10}\n"), "line 5: a dialogue has q and r, not block"},
      {deviceFile(property + "        gettr: {q: 'P?'}\n"), "line 7: unknown key gettr in property p"},
      {deviceFile(property + "        getter: {q: 'P?', r: '{}', x: 1}\n"), "line 7: unknown key x in getter"},
      {deviceFile(property + "        setter: {q: 'P {}', err: E}\n"), "line 7: unknown key err in setter"},
      {deviceFile(property + "        specs: {maximum: 3, type: float}\n"), "line 7: unknown key maximum in specs"},
      {deviceFile("    channels:\n      c: {ids: [1], select: True}\n"), "line 5: unknown key select in channels c"},
      {deviceFile("", "  ASRL1::INSTR: {device: d, filename: other.yaml}\n"), "line 5: resource ASRL1::INSTR: filename is not served"},
      // bad spec values
      {"spec: \"2.0\"\n", "line 1: spec \"2.0\": only device files of spec 1.0 and 1.1"},
      {deviceFile(property + "        specs: {min: low, type: float}\n"), "line 7: min \"low\" is not a float"},
      {deviceFile(property + "        specs: {type: complex}\n"), "line 7: type must be int, float or str"},
      {deviceFile(property + "        specs: {max: 0.5, type: float}\n"), "line 6: the default of p is outside its specs"},
      {deviceFile(property + "        specs: {valid: [1, x], type: float}\n"), "line 7: a valid value \"x\" is not a float"},
      {deviceFile("    properties:\n      p:\n        default: 1.5\n        specs: {type: int}\n"), "line 6: default \"1.5\" is not a int"},
      {deviceFile("    properties:\n      p:\n        specs: {type: int}\n"), "line 6: the int property p needs a default"},
      {deviceFile("    properties:\n      p:\n        default: a\n        specs: {min: 1}\n"), "line 7: min applies to int and float"},
      {deviceFile("    eom:\n      ASRL INSTR: {q: \"\\r\", r: \"\\n\"}\n"), "line 5: eom ASRL INSTR q: a termination must end in a newline"},
      {deviceFile("    channels:\n      c:\n        ids: [1]\n        properties:\n          v:\n            default: 1\n"
                  "            getter: {q: 'V?', r: '{}'}\n"),
       "line 6: channels c: with can_select True the queries of v need {ch_id}"},
      // formats outside the supported set
      {deviceFile(property + "        getter: {q: 'P?', r: '{:x}'}\n"), "line 7: getter r \"{:x}\": the format {:x}"},
      {deviceFile(property + "        getter: {q: 'P?', r: '{0.__class__}'}\n"), "line 7: getter r \"{0.__class__}\": the field {0.__class__}"},
      {deviceFile(property + "        getter: {q: 'P?', r: '{RANDOM(0, 4.55, 16):.5f}'}\n"), "the field {RANDOM(0, 4.55, 16)"},
      {deviceFile(property + "        getter: {q: 'P?', r: '{:,.2f}'}\n"), "line 7: getter r \"{:,.2f}\": the format {:,.2f}"},
      {deviceFile(property + "        getter: {q: 'P?', r: '{!r}'}\n"), "the field {!r}"},
      {deviceFile(property + "        getter: {q: 'P?', r: '{:>8.2f}'}\n"), "the format {:>8.2f}"},
      {deviceFile(property + "        getter: {q: 'P?', r: '{:.200f}'}\n"), "a precision must be 0 to 99"},
      {deviceFile(property + "        getter: {q: 'P?', r: '{:d}'}\n        specs: {type: float}\n"), "line 7: getter r \"{:d}\" cannot format the float property p"},
      {deviceFile(property + "        getter: {q: 'P{}?', r: '{}'}\n"), "line 7: getter q cannot hold a value field"},
      {deviceFile(property + "        setter: {q: 'P {ch_id} {}'}\n"), "line 7: setter q \"P {ch_id} {}\": the field {ch_id}"},
      {deviceFile(property + "        setter: {q: 'P {}{}'}\n"), "two fields next to each other"},
      {deviceFile(property + "        setter: {q: 'P'}\n"), "line 7: setter q needs a value field"},
      // resources of kinds zu-siminstr does not serve
      {deviceFile("", "  USB::0x1111::0x2222::0x1234::INSTR: {device: d}\n"), "line 5: resource USB::0x1111::0x2222::0x1234::INSTR cannot be served"},
      {deviceFile("", "  GPIB::8::INSTR: {device: d}\n"), "line 5: resource GPIB::8::INSTR cannot be served"},
      {deviceFile("", "  TCPIP::localhost::hislip1::INSTR: {device: d}\n"), "line 5: resource TCPIP::localhost::hislip1::INSTR: a HiSLIP instrument is served as hislip0[,port] only"},
      {deviceFile("", "  TCPIP::dmm.lab::5025::SOCKET: {device: d}\n"), "line 5: resource host dmm.lab"},
      {deviceFile("", "  TCPIP::localhost::INSTR: {device: d}\n  TCPIP0::127.0.0.1::inst1::INSTR: {device: d}\n"),
       "line 6: resource TCPIP0::127.0.0.1::inst1::INSTR: TCPIP::localhost::INSTR is the VXI-11 instrument"},
      {deviceFile("", "  ASRL1::INSTR: {device: e}\n"), "line 5: no device e in devices"},
      {deviceFile("", "  {}\n"), "line 5: a device file needs resources"},
      // the description's own format
      {"instruments:\n  - {name: a, serve: tcp, model: m}\n", "line 2: a: no device m in devices"},
      {"instruments:\n  - name: a\n    serve: tcp\n    properties:\n      p: {default: 1, getter: {q: 'P?', r: '{:q}'}}\n",
       "line 5: getter r \"{:q}\""},
      {"devices:\n  m: {colour: red}\ninstruments:\n  - {name: a, serve: tcp, model: m}\n", "line 2: unknown key colour"},
      {"instruments:\n  - name: a\n    serve: tcp\n    dialogues: [{q: 'D?', r: x, block: 4}]\n", "line 4: a dialogue has r or block"},
  };
  for (const auto& [yaml, reason] : cases) {
    // The whole YAML is the label, because many cases differ in a single key and the line in the
    // message can be counted off in it.
    SCOPED_TRACE(yaml);
    try {
      ReadInstrumentDescriptions(yaml, "/tmp");
      // Reached when reading did not throw; without it a wrongly accepted text would pass
      // unnoticed. It records a failure without leaving the loop, so the remaining cases still
      // run.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      // Searches for the reason as a part of the message, so a case may leave out the line prefix
      // or the end of a long text. The full message is printed on a mismatch.
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  }
}

// The program on a device file: the resource names become a socket and a pty, each with its
// own state, shared by every connection to it, and the pty's answers end as its eom says.
TEST(DeviceFileProgram, ServesTheResourcesOfAFileWithStateOfTheirOwn) {
  // Declared before the server and therefore destroyed after it, so the directory outlives the
  // process that uses the files in it.
  zu::testing::TempDir dir;
  const std::string path = dir.path() + "/bench.yaml", errPath = dir.path() + "/stderr";
  // The stream is a temporary that ends with this statement, which flushes and closes the file
  // before the program is started on it.
  std::ofstream(path) << kSignalGenerator;
  zu::testing::ServerProcess server(SIMINSTR_PROGRAM, {path, "--log", dir.path() + "/requests.log"}, errPath);
  // Waits for the ready line, so that the endpoints exist before the test connects. Three lines
  // are expected: one for each of the two resources, in the order of the file, and ready.
  const std::vector<std::string> lines = server.LinesUntil("ready");
  // On a failed start the captured error output says why, so it is printed here. The assertion
  // also protects the indexing of lines below.
  ASSERT_EQ(lines.size(), 3u) << zu::testing::ReadFileOr(errPath, "");
  // Ends with a blank, so what follows the prefix is the port number alone.
  const std::string prefix = "instrument TCPIP::127.0.0.1::0::SOCKET tcp 127.0.0.1 ";
  // Must hold before the port is cut out behind the prefix; with another line the number would be
  // taken from the wrong place.
  ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
  // The link is expected beside the device file. The system picks the number behind /dev/pts/, so
  // only the beginning of the line can be compared.
  EXPECT_EQ(lines[1].rfind("instrument ASRL7::INSTR pty " + dir.path() + "/ASRL7 /dev/pts/", 0), 0u) << lines[1];
  // The resource asks for port 0, a free one, so the actual port is known only from this line.
  const uint16_t port = static_cast<uint16_t>(std::stoi(lines[0].substr(prefix.size())));
  // Both connections are open before either is used, so the answer on the second shows shared
  // state and not merely state kept from a closed connection.
  testclient::Stream first(testclient::ConnectLoopback(port)), second(testclient::ConnectLoopback(port));
  ASSERT_TRUE(first.valid() && second.valid());
  first.Send("!FREQ 250\n");
  // Reading the OK before the second connection asks makes sure the value has been set; otherwise
  // the two messages could be handled in either order.
  EXPECT_EQ(first.Line(), "OK\n");
  second.Send("?FREQ\n");
  EXPECT_EQ(second.Line(), "250.00\n");  // one device behind both connections
  // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process, and
  // O_CLOEXEC keeps the descriptor out of programs it starts.
  testclient::Stream serial(kit::UniqueFd(::open((dir.path() + "/ASRL7").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)));
  ASSERT_TRUE(serial.valid());
  // Two messages in one write: the program has to split them at their terminations and answer both
  // in order.
  serial.Send("?FREQ\r\n!FREQ 0\r\n");
  // Still the default, although the socket's device was set to 250 above. The 0 in the second
  // message lies below the minimum of 1, so the next answer is the setter's own error.
  EXPECT_EQ(serial.Line(), "100.00\r\n");  // another resource, another device
  EXPECT_EQ(serial.Line(), "FREQ_ERROR\r\n");
  // The program is expected to end in good order on SIGTERM, with both socket connections and the
  // pty still open on the test's side.
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace siminstr
