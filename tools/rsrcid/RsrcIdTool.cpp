/*
 * Runs one command on a resource cache file: parse the arguments, settle the file's path, then
 * show the file or edit it. An edit opens the document, applies the change in memory, saves it and
 * prints the differences. The parsed values, the path and the chosen command travel together in
 * one CommandLine. Failures while finding the path end with their own exit status, while
 * exceptions from opening, reading or saving the file are caught in RunRsrcIdTool.
 */
#include "tools/rsrcid/RsrcIdTool.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/ProgramConventions.h"
#include "kit/DefaultPluginPath.h"
#include "rsrcidcache/RsrcIdCacheFile.h"
#include "tools/cachefile/CacheDocument.h"
#include "tools/rsrcid/ResourceNameShape.h"
#include "tools/rsrcid/VisaCachePath.h"

namespace {

// The options are bound to the strings in `record`, so the object must stay where it is between
// AddTo and the end of parsing.
struct IdentificationOptions {
  std::vector<CLI::Option*> given;
  RsrcIdentification record;

  void AddTo(CLI::App& command) {
    given.push_back(command.add_option("--manufacturer", record.manufacturer, "Manufacturer"));
    given.push_back(command.add_option("--model", record.model, "Model"));
    given.push_back(command.add_option("--serial", record.serialNum, "Serial number"));
    given.push_back(command.add_option("--firmware", record.firmwareRev, "Firmware revision"));
  }
  // Asks whether an option appeared on the command line, not whether its text is non-empty.
  bool AnyGiven() const {
    for (const CLI::Option* option : given) {
      if (option->count() != 0) return true;
    }
    return false;
  }
};

void Show(const cachefile::CacheDocument& document, std::ostream& out) {
  for (const auto& [name, resources] : document.Interfaces()) {
    out << "interface " << name << ':';
    for (const std::string& resource : resources) out << ' ' << resource;
    out << '\n';
  }
  for (const auto& [name, record] : document.Identifications()) {
    out << "identification " << name << ": Manufacturer=\"" << record.manufacturer << "\" Model=\""
        << record.model << "\" SerialNum=\"" << record.serialNum << "\" FirmwareRev=\""
        << record.firmwareRev << "\"\n";
  }
}

// Exit statuses besides 0 and every program's usage error (2).
constexpr int kExitFile = 1;     // the file cannot be read or written, or is refused; a name to remove is absent
constexpr int kExitLibrary = 3;  // without --file: the VISA library gives no cache file

// Passed to the parser's conventions and listed by --help. Rows 1 and 3 repeat kExitFile and
// kExitLibrary by hand, so keep them in step with the constants.
const std::vector<zu::cli::ExitStatus> kExitStatuses = {
    {"0", "done, or nothing to change (\"unchanged\")"},
    {"1", "the file cannot be read or written, is missing (show, remove), is not a cache file (left as it "
          "is), or a resource to remove is not in it"},
    {"2", "a usage error: a value is refused (e.g. a text that is not a resource name), a required "
          "argument is missing, an unknown command, option or extra argument"},
    {"3", "without --file: the plug-in or its VISA library cannot be loaded, or names no file"},
};

// Names among `names` that no interface lists and nothing identifies.
std::vector<std::string> Absent(const cachefile::CacheDocument& document,
                                const std::vector<std::string>& names) {
  std::vector<std::string> absent;
  for (const std::string& name : names) {
    // An identification alone is enough, so a resource that no interface lists can still be
    // removed.
    bool listed = document.Identifications().count(name) != 0;
    for (const auto& entry : document.Interfaces()) listed = listed || entry.second.count(name) != 0;
    if (!listed) absent.push_back(name);
  }
  return absent;
}

void Remove(cachefile::CacheDocument& document, const std::vector<std::string>& names) {
  // Collected first, so that no interface is replaced while the loop is still walking them.
  std::vector<std::pair<std::string, CaseInsensitiveSet>> edited;
  for (const auto& [interfaceName, resources] : document.Interfaces()) {
    CaseInsensitiveSet kept = resources;
    for (const std::string& name : names) kept.erase(name);
    // Erasing can only shrink the set, so an equal size means that none of the names was here and
    // the interface is left alone.
    if (kept.size() != resources.size()) edited.emplace_back(interfaceName, kept);
  }
  for (const auto& [interfaceName, kept] : edited)
    document.SetInterfaceResources(interfaceName, kept);
  for (const std::string& name : names) {
    // The empty record is what takes the identification away. Names that were only listed under an
    // interface have none and are skipped.
    if (document.Identifications().count(name) != 0) document.SetIdentification(name, {});
  }
}

// What the command line gives: the file, the chosen command and its arguments.
struct CommandLine {
  std::string path;
  std::string plugin;
  // Several commands share these three fields, which works because exactly one command is accepted
  // per run.
  std::string interfaceName;
  std::string resource;
  std::vector<std::string> resources;
  IdentificationOptions addIdentification;
  IdentificationOptions identification;
  // Owned by the CLI::App and null until DeclareCommands has run; ApplyEdit dereferences them
  // without a test.
  CLI::App* show = nullptr;
  CLI::App* setInterface = nullptr;
  CLI::App* add = nullptr;
  CLI::App* identify = nullptr;
  CLI::App* remove = nullptr;
};

// The option table: every command and option, bound to the fields of `line`.
void DeclareCommands(CLI::App& app, CommandLine& line) {
  // Exactly one command: none at all is a usage error too.
  app.require_subcommand(1);
  CLI::Option* fileOption = app.add_option(
      "-f,--file", line.path, "The cache file (created when missing by the commands that write it); default: the one the VISA library names");
  app.add_option("--plugin", line.plugin,
                 "Without --file: the plug-in whose VISA library names the file "
                 "(default: ../lib/libzuVISAsys.so beside zu-rsrcid)")
      ->excludes(fileOption);
  // For a CLI11 validator an empty string means accepted, and any other text is the error shown to
  // the user.
  const CLI::Validator resourceName(
      [](std::string& text) {
        return HasResourceNameShape(text) ? std::string()
                                          : "'" + text + "' is not a VISA resource name";
      },
      "RESOURCE");

  line.show = app.add_subcommand("show", "Print the interfaces and identifications");

  line.setInterface =
      app.add_subcommand("set-interface", "Replace the resources of an interface (none: clear)");
  line.setInterface->add_option("interface", line.interfaceName, "Interface name, e.g. GPIB0")
      ->required();
  // Not required: with no names given the list stays empty, which clears the interface.
  line.setInterface->add_option("resources", line.resources, "Resource names")->check(resourceName);

  line.add = app.add_subcommand(
      "add", "List a resource under an interface, and identify it in the same write");
  line.add->add_option("interface", line.interfaceName, "Interface name")->required();
  line.add->add_option("resource", line.resource, "Resource name, e.g. GPIB1::5::INSTR")
      ->required()
      ->check(resourceName);
  line.addIdentification.AddTo(*line.add);

  line.identify = app.add_subcommand(
      "identify", "Replace a resource's identification (fields not given are empty)");
  line.identify->add_option("resource", line.resource, "Resource name")
      ->required()
      ->check(resourceName);
  line.identification.AddTo(*line.identify);

  line.remove = app.add_subcommand(
      "remove", "Drop resources from every interface, with their identification");
  // No shape check here: nothing is stored, and a name that the file lacks is caught by Absent.
  line.remove->add_option("resources", line.resources, "Resource names")->required();
}

// Without --file, asks the VISA library which file it uses; nullopt when it has been found.
std::optional<int> FindCacheFile(CommandLine& line, std::ostream& err) {
  if (!line.path.empty()) return std::nullopt;
  try {
    // Stored in `line`, so everything after this works as if the path had been given with --file.
    line.path = VisaCacheFilePath(line.plugin.empty() ? kit::DefaultPluginPath() : line.plugin);
  } catch (const std::exception& e) {
    // The exception's text completes the sentence, as in "no --file given and cannot load the
    // plug-in ...".
    err << "zu-rsrcid: no --file given and " << e.what() << '\n';
    return kExitLibrary;
  }
  return std::nullopt;
}

int ShowFile(const CommandLine& line, std::ostream& out) {
  // There is nothing to show in a missing file, and a mistyped path should not leave one behind.
  const cachefile::CacheDocument document(line.path, false, RsrcIdCacheFile::IfMissing::kFail);
  // Comes before any output, so a refused file gives an error message and no listing.
  document.ThrowIfUnreadable();
  Show(document, out);
  return 0;
}

// Applies the chosen edit to `document`; an exit status when it refuses to change anything.
std::optional<int> ApplyEdit(const CommandLine& line, cachefile::CacheDocument& document,
                             std::ostream& out, std::ostream& err) {
  if (line.setInterface->parsed()) {
    // Building the set drops repeated names, also those that differ only in letter case.
    document.SetInterfaceResources(
        line.interfaceName, CaseInsensitiveSet(line.resources.begin(), line.resources.end()));
  } else if (line.add->parsed()) {
    // Both changes go into the same document and so out in one save. Without identification
    // options an existing record is kept; with at least one, the whole record is replaced and the
    // fields not given become empty.
    document.AddInterfaceResource(line.interfaceName, line.resource);
    if (line.addIdentification.AnyGiven())
      document.SetIdentification(line.resource, line.addIdentification.record);
  } else if (line.identify->parsed()) {
    // An empty record for a name without one would only rewrite the file unchanged.
    if (!line.identification.record.IsEmpty() ||
        document.Identifications().count(line.resource) != 0) {
      // An all-empty record gets here only when the resource has an identification, which it then
      // removes.
      document.SetIdentification(line.resource, line.identification.record);
    }
  } else if (line.remove->parsed()) {
    // All or nothing: a name that is not there is most likely a typing error.
    const std::vector<std::string> absent = Absent(document, line.resources);
    for (const std::string& name : absent)
      err << "zu-rsrcid: " << line.path << ": " << name << " is not in the file\n";
    // Tested after the loop, so that every absent name is reported and not just the first.
    if (!absent.empty()) {
      out << "unchanged\n";
      // A status returned here makes EditFile leave before Save, so the names that were found stay
      // in the file as well.
      return kExitFile;
    }
    Remove(document, line.resources);
  }
  return std::nullopt;
}

// One document spans the whole edit, from reading through saving, so the change is applied to the
// content that was just read.
int EditFile(const CommandLine& line, std::ostream& out, std::ostream& err) {
  // Only a command that writes creates the file; there is nothing to remove from a missing one.
  const auto ifMissing = line.remove->parsed() ? RsrcIdCacheFile::IfMissing::kFail
                                               : RsrcIdCacheFile::IfMissing::kCreate;
  cachefile::CacheDocument document(line.path, true, ifMissing);
  // Saving would replace what could not be read with this one edit.
  document.ThrowIfUnreadable();
  if (const std::optional<int> refused = ApplyEdit(line, document, out, err)) return *refused;
  document.Save();
  // Printed after Save, so if saving throws, no change is announced that did not reach the file.
  const std::vector<std::string> changes = document.Changes();
  for (const std::string& change : changes) out << change << '\n';
  if (changes.empty()) out << "unchanged\n";
  return 0;
}

}  // namespace

int RunRsrcIdTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app("Lists and edits a resource identification cache file under its file lock.",
               "zu-rsrcid");
  // Must outlive the parsing, since the options write straight into its fields.
  CommandLine line;
  DeclareCommands(app, line);
  const zu::cli::Program program{
      "zu-rsrcid", zu::cli::kProjectVersion, kExitStatuses,
      {{&app, {"zu-rsrcid show", "zu-rsrcid --file rsrcid.xml add GPIB0 GPIB0::9::INSTR",
               "zu-rsrcid identify GPIB0::5::INSTR --manufacturer Acme --serial 42",
               "zu-rsrcid remove GPIB0::9::INSTR"}}},
      {}};
  zu::cli::AddConventions(app, program);
  // A value here means the run is over, which covers --help with status 0 as well as usage errors.
  if (const std::optional<int> done = zu::cli::ParseCommandLine(app, program, argc, argv, out, err)) return *done;
  // Needs the parsed --file and --plugin, and stays outside the try below because its failures
  // have a status of their own.
  if (const std::optional<int> failed = FindCacheFile(line, err)) return *failed;
  try {
    // Parsing has made sure of a command, so whatever is not `show` is an edit.
    return line.show->parsed() ? ShowFile(line, out) : EditFile(line, out, err);
  } catch (const std::exception& e) {
    err << "zu-rsrcid: " << line.path << ": " << e.what() << '\n';
    return kExitFile;
  }
}
