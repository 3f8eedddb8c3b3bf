// `export` and `import`: the documents of the client library written to a file or standard
// output, and an import file read and applied, with its report printed.
#include <cerrno>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/client/Errors.h"
#include "host/client/ExportDocument.h"
#include "host/client/ImportDocument.h"
#include "host/client/RackFile.h"
#include "host/client/ResultJson.h"
#include "host/client/Text.h"
#include "host/commandline/Commands.h"
#include "host/commandline/OutputFile.h"
#include "kit/ErrnoText.h"

namespace visasys {

namespace {

using json = nlohmann::ordered_json;

// Returns the bytes unchanged, as binary mode does no newline translation. An empty file gives an
// empty string, and judging that is left to the parser.
std::string ReadImportFile(const std::string& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) throw HostError(kExitFile, "cannot read " + file, kit::ErrnoText(errno));
  std::ostringstream content;
  content << stream.rdbuf();
  if (stream.bad()) throw HostError(kExitFile, "cannot read " + file, kit::ErrnoText(errno));
  return content.str();
}

// "add X" becomes "added X", "set X" stays, "remove X" becomes "removed X".
std::string Done(const std::string& text) {
  // Each verb includes its space, so only the whole word matches. For "add X" the first 4
  // characters are cut and "added " is put in front, giving "added X".
  for (const auto& [verb, past] : {std::pair<const char*, const char*>{"add ", "added "}, {"remove ", "removed "}}) {
    if (text.rfind(verb, 0) == 0) return past + text.substr(std::string(verb).size());
  }
  return text;
}

void PrintExportImport(Context& context, const ImportReport& report) {
  for (const ImportOutcome& outcome : report.outcomes) {
    // Failed items are only counted here; PrintRefusals names them with their reason.
    if (outcome.error) continue;
    // Skipped is tested first, so a skipped item reads the same in a dry run and in a real one.
    const std::string result = outcome.skipped() ? "skipped" : report.dryRun ? "would import" : "imported";
    *context.out << result << ' ' << Visible(outcome.name) << '\n';
  }
  *context.out << (report.dryRun ? "would import " : "imported ") << report.imported
               << (report.dryRun ? ", would fail " : ", failed ") << report.failed << ", skipped " << report.skipped
               << (report.dryRun ? " (dry run: nothing changed)" : "") << '\n';
}

void PrintRackImport(Context& context, const ImportReport& report) {
  for (const ImportOutcome& outcome : report.outcomes) {
    // The same change text serves both runs: "add X" is printed as "would add X" in a dry run and
    // as "added X" otherwise.
    if (!outcome.error) *context.out << (report.dryRun ? "would " + outcome.change : Done(outcome.change)) << '\n';
  }
  if (report.dryRun) {
    *context.out << "would import " << report.imported << ", unchanged " << report.unchanged << ", would fail "
                 << report.failed << " (dry run: nothing changed)\n";
  } else {
    *context.out << "imported " << report.imported << ", unchanged " << report.unchanged << ", failed "
                 << report.failed << '\n';
  }
}

// The refusals on standard error, after the report.
void PrintRefusals(Context& context, const ImportReport& report) {
  // Without the flush, buffered report lines could appear after the refusals when both streams go
  // to the same terminal.
  context.out->flush();
  // Only the real import of an expert's export goes without a prefix.
  const std::string prefix = report.rack ? (report.dryRun ? "would fail: " : "fail: ")
                                         : (report.dryRun ? "would fail: " : "");
  for (const ImportOutcome& outcome : report.outcomes) {
    if (outcome.error) std::cerr << "visasys: " << prefix << Visible(outcome.error->Line()) << '\n';
  }
}

}  // namespace

void ExportItems(Context& context, const std::string& file, bool all) {
  // The document is complete before the file is touched, so a failure while reading the items
  // leaves an existing file alone.
  const json document = all ? RackDocument(*context.expert) : ExportDocument(*context.expert);
  // On standard output the document is the whole answer. A summary line after it would spoil it
  // for a program that reads it.
  if (file.empty() || file == "-") {
    *context.out << document.dump(2) << '\n';
    return;
  }
  WriteOutputFile(file, document.dump(2) + '\n');
  const size_t count = document["items"].size();
  const std::string items = std::to_string(count) + (count == 1 ? " item" : " items");
  // With a file as the target, the JSON describes the export and does not repeat it.
  if (context.json) {
    json answer{{"file", file}};
    if (all) answer["format"] = kRackFormat;
    answer["items"] = count;
    Emit(context, answer);
  } else if (all) {
    *context.out << "exported the rack (" << items << ") to " << Visible(file) << '\n';
  } else {
    *context.out << "exported " << items << " to " << Visible(file) << '\n';
  }
}

void ImportItems(Context& context, const std::string& file, bool dryRun) {
  // Reading and parsing come before the first use of the expert, so an unreadable file changes
  // nothing.
  const json document = ParseImportText(ReadImportFile(file), file);
  const ImportReport report = ImportDocument(*context.expert, document, file, dryRun);
  if (context.json) {
    Emit(context, ImportJson(report));
  } else if (report.rack) {
    PrintRackImport(context, report);
  } else {
    PrintExportImport(context, report);
  }
  // Also after a JSON report: refusals go to standard error and do not disturb the document.
  PrintRefusals(context, report);
  // Comes last, so the report and the refusals are out before the failure sets the command's
  // result. Without a failure the command ends normally.
  if (const std::optional<HostError> failure = report.Failure()) throw *failure;
}

}  // namespace visasys
