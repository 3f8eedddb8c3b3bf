/*
 * Registers and runs the commands that talk to one instrument. Parsing fills one shared
 * TalkOptions, and RunTalkCommand then loads the VISA library and picks a path: the shell, a plain
 * query through QueryInstrument, or an InstrumentSession that writes, reads or does both. On the
 * session path the answer goes out as block data, hex dump, raw bytes or text. When the open finds
 * no such instrument, the failure is looked at again to give a more helpful error.
 */
#include "host/commandline/InstrumentCommands.h"

#include <strings.h>

#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>

#include "host/client/Errors.h"
#include "host/client/HexDump.h"
#include "host/client/InstrumentNames.h"
#include "host/client/InstrumentSession.h"
#include "host/client/Query.h"
#include "host/client/Text.h"
#include "host/commandline/BlockOutput.h"
#include "host/commandline/ShellCommand.h"

namespace visasys {

namespace {

using Json = nlohmann::ordered_json;

// The defaults shown in the help are taken from `o` as it stands at this call, so it must still
// hold its initial values.
void AddSessionOptions(CLI::App* command, TalkOptions& o, const char* termination) {
  command->add_option("--termination", o.termination, termination)
      ->check(CLI::IsMember({"lf", "cr", "crlf", "none"}))
      ->capture_default_str();
  command->add_option("--timeout", o.timeoutMs, "milliseconds allowed for the open and for each write and read")
      ->check(CLI::Range(0u, 3600000u))
      ->capture_default_str();
}

// The forms of an answer: a block to a file, a hex dump, the bytes as they came.
void AddAnswerOptions(CLI::App* command, TalkOptions& o) {
  CLI::Option* binary = command->add_option(
      "--binary", o.binaryFile,
      "the answer is an IEEE 488.2 block (#<n><length><bytes> or #0...): write its data to FILE, "
      "byte for byte, as they come ('-': standard output)");
  binary->type_name("FILE");
  // --hex and --raw each exclude --binary but not one another; with both given, ReadAnswer takes
  // --hex.
  command->add_flag("--hex", o.hex, "print the answer as a hex dump, termination included")->excludes(binary);
  command->add_flag("--raw", o.raw,
                    "bytes as they are: a query's TEXT sent without the termination; the answer as it came, no "
                    "termination taken off, nothing escaped, no newline added")
      ->excludes(binary);
}

Json SessionJson(const InstrumentSession& session) { return Json{{"name", session.name()}, {"resource", session.resource()}}; }

void PrintJson(const Json& document) {
  // Text that is no UTF-8 keeps its valid parts; the rest shows as U+FFFD.
  std::cout << document.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

// The block's data to --binary's FILE; for a file, a line saying how much went there.
void ReadBlockTo(InstrumentSession& session, const TalkOptions& o, bool json, Json document) {
  // The data is written as the pieces arrive, so the block is not held in memory here. Close comes
  // before the report, so nothing is reported before the output is closed.
  BlockOutput output(o.binaryFile);
  session.ReadBlock([&](const char* data, size_t size) { output.Write(data, size); });
  output.Close();
  // On standard output the data stands alone: a line with the count would mix with the bytes.
  if (output.toStandardOutput()) return;
  if (json) {
    document["file"] = o.binaryFile;
    document["bytes"] = output.bytes();
    PrintJson(document);
  } else {
    std::cout << output.bytes() << " bytes to " << Visible(o.binaryFile) << '\n';
  }
}

// The answer as text: without its termination, control characters escaped.
void PrintText(InstrumentSession& session, const TalkOptions& o, bool json, Json document) {
  std::string answer;
  // With --count the pieces are gathered here up to that many bytes; otherwise ReadText gathers
  // the answer. The same bound, kMaxAnswerBytes, applies to both, since the text is held in memory
  // whole.
  if (o.count) {
    session.Read([&](const char* data, size_t size) {
      answer.append(data, size);
      // Tested after each piece and not against --count beforehand, because a large count is no
      // problem as long as the answer itself is short.
      if (answer.size() > kMaxAnswerBytes) {
        session.Refuse("viRead", "the answer is longer than " + std::to_string(kMaxAnswerBytes) +
                                     " bytes: take --raw or --hex for more");
      }
    }, *o.count);
  } else {
    answer = session.ReadText(kMaxAnswerBytes);
  }
  // Taken off before either form is printed, so JSON and text show the same answer. Only the text
  // form needs Visible, as JSON escapes control characters itself.
  answer = StripTermination(answer, session.termination());
  if (json) {
    document["answer"] = answer;
    PrintJson(document);
  } else {
    std::cout << Visible(answer) << '\n';
  }
}

// Reads the answer of `query` or `read` in the form the options ask for.
void ReadAnswer(InstrumentSession& session, const TalkOptions& o, bool json, const Json& document) {
  // These forms write the bytes straight to standard output, where a JSON document could not stand
  // beside them. --binary with a file does go with --json: the data goes to the file and the
  // document reports its name and size.
  if (json && (o.hex || o.raw || o.binaryFile == "-")) {
    throw HostError(kExitUsage, "error: --json does not go with --hex, --raw or --binary -", "see visasys --help");
  }
  // Without --count the limit is the largest uint64_t, in effect none. The block form ignores it,
  // and `read` does not accept --count together with --binary.
  const uint64_t count = o.count.value_or(UINT64_MAX);
  if (!o.binaryFile.empty()) {
    ReadBlockTo(session, o, json, document);
  } else if (o.hex) {
    HexDump dump(std::cout);
    session.Read([&](const char* data, size_t size) { dump.Feed(data, size); }, count);
    dump.Finish();
  } else if (o.raw) {
    session.Read([](const char* data, size_t size) { std::cout.write(data, static_cast<std::streamsize>(size)); },
                 count);
  } else {
    PrintText(session, o, json, document);
  }
}

// `query` as it always was: one message and its answer as text or JSON.
void RunQueryText(const kit::VisaLibrary& visa, const TalkOptions& o, bool json) {
  const QueryAnswer answer = QueryInstrument(visa, QueryRequest{o.name, o.text, TerminationText(o.termination), o.timeoutMs});
  if (json) {
    PrintJson(QueryJson(answer));
  } else {
    std::cout << Visible(answer.answer) << '\n';
  }
}

// write, read, and query with another form of answer.
void RunOnSession(const kit::VisaLibrary& visa, const TalkCommands& c, const TalkOptions& o, bool json) {
  // `query` is what remains: the shell and the plain text query are handled before this is called.
  const char* operation = c.write->parsed() ? "write" : c.read->parsed() ? "read" : "query";
  InstrumentSession session(visa, o.name, operation, o.timeoutMs);
  session.SetTermination(TerminationText(o.termination));
  Json document = SessionJson(session);
  if (!c.read->parsed()) {
    // With "*IDN?" and crlf 7 bytes are sent, with --raw 5. The document's "sent" shows the text
    // without the termination in both cases.
    session.Write(o.raw ? o.text : o.text + session.termination());
    document["sent"] = o.text;
  }
  if (c.write->parsed()) {
    // `write` has no answer to print, so without --json it succeeds silently.
    if (json) PrintJson(document);
    return;
  }
  ReadAnswer(session, o, json, document);
}

}  // namespace

// Any other word gives an empty termination, as "none" does. Wrong words have to be stopped
// earlier, which the check on --termination does.
std::string TerminationText(const std::string& word) {
  return word == "lf" ? "\n" : word == "cr" ? "\r" : word == "crlf" ? "\r\n" : "";
}

TalkCommands AddTalkCommands(CLI::App& app, TalkOptions& o) {
  TalkCommands c;
  c.query = app.add_subcommand("query", "send a message to an instrument through the VISA library and print its answer");
  c.write = app.add_subcommand("write", "send a message to an instrument through the VISA library; read nothing");
  c.read = app.add_subcommand("read", "read an answer from an instrument through the VISA library");
  // All the commands fill the same TalkOptions, so a value there does not tell which command was
  // given; the code that runs them asks parsed() for that.
  for (CLI::App* command : {c.query, c.write, c.read}) {
    command->add_option("NAME", o.name, "resource name or alias")->required();
  }
  c.query->add_option("TEXT", o.text, "the message, e.g. '*IDN?'")->required();
  c.write->add_option("TEXT", o.text, "the message, e.g. 'OUTP ON'")->required();
  AddSessionOptions(c.query, o,
                    "appended to the message and ending the answer: lf, cr, crlf, or none (the answer then ends "
                    "with the instrument's END)");
  AddSessionOptions(c.write, o, "appended to the message: lf, cr, crlf, or none");
  AddSessionOptions(c.read, o, "ending the answer, besides END: lf, cr, crlf, or none (END alone)");
  c.write->add_flag("--raw", o.raw, "send TEXT as it is, without the termination");
  AddAnswerOptions(c.query, o);
  AddAnswerOptions(c.read, o);
  // This must come after AddAnswerOptions: excludes looks --binary up by its name among the
  // options `read` already has. The range is 1 to 4294967295.
  c.read->add_option("--count", o.count, "read at most N bytes")
      ->type_name("N")
      ->check(CLI::Range(uint64_t{1}, uint64_t{UINT32_MAX}))
      ->excludes("--binary");
  c.shell = AddShellCommand(app, o);
  return c;
}

namespace {

// A word as a shell takes it back: in single quotes unless it holds only safe characters.
std::string ShellWord(const std::string& word) {
  // An empty word is quoted too, as '' is the only way to keep it an argument. "*IDN?" is quoted
  // because of * and ?, which a shell would expand.
  if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                              "_-.:/=,+") == std::string::npos) {
    return word;
  }
  std::string quoted = "'";
  // A single quote cannot stand within single quotes, so the quoting is closed, an escaped quote
  // added and the quoting opened again: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// An open that found no NAME, said better: the NAME and TEXT of query or write swapped
// (TEXT names an instrument), or NAME configured but not present.
void ExplainMissing(const TalkCommands& c, const TalkOptions& o, const kit::VisaLibrary& visa, const HostError& failure) {
  const std::string command = c.query->parsed() ? "query" : c.write->parsed() ? "write" : "read";
  // For query '*IDN?' dmm, NAME is "*IDN?" and TEXT is "dmm". If dmm names an instrument, the hint
  // reads: visasys query dmm '*IDN?'. `read` has no TEXT that could be swapped.
  if (command != "read" && NamesInstrument(visa, o.text)) {
    throw HostError(kExitUsage,
                    command + ": '" + o.name + "' names no instrument, but '" + o.text + "' does",
                    "did you mean: visasys " + command + " " + ShellWord(o.text) + " " + ShellWord(o.name));
  }
  const std::string configured = ConfiguredResourceNamed(visa, o.name);
  // Nothing better to say: returning lets the caller throw the first failure on.
  if (configured.empty()) return;
  // The resource name is added only when the user typed something else, such as an alias. The
  // comparison ignores case, so a resource name typed in lower case is not repeated.
  const bool alias = strcasecmp(configured.c_str(), o.name.c_str()) != 0;
  throw HostError(kExitNotPresent,
                  command + ": '" + o.name + "'" + (alias ? " (" + configured + ")" : "") +
                      " is configured but not present",
                  failure.code(),
                  "the VISA library does not find it now: is it switched off or unreachable? 'visasys list' shows "
                  "it as not present",
                  failure.codeName());
}

}  // namespace

bool RunTalkCommand(const TalkCommands& c, const TalkOptions& o, const std::string& pluginPath, bool json) {
  // Decided before the library is loaded, so commands that are not handled here do not load it.
  if (!c.query->parsed() && !c.write->parsed() && !c.read->parsed() && !c.shell->parsed()) return false;
  // Held outside the try block because the handler still asks the library about the names.
  const std::unique_ptr<kit::VisaLibrary> visa = LoadQueryLibrary(pluginPath);
  try {
    if (c.shell->parsed()) {
      RunShell(*visa, o);
    } else if (c.query->parsed() && o.binaryFile.empty() && !o.hex && !o.raw) {
      // Only `query` without --binary, --hex and --raw comes here.
      RunQueryText(*visa, o, json);
    } else {
      RunOnSession(*visa, c, o, json);
    }
  } catch (const HostError& failure) {
    // Only an open that found no item is explained. Other failures, and all those of the shell,
    // pass unchanged.
    if (failure.status() != kExitNoItem || c.shell->parsed()) throw;
    ExplainMissing(c, o, *visa, failure);
    throw;
  }
  return true;
}

}  // namespace visasys
