#include "tools/rsrcid/RsrcIdTool.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <string>
#include <vector>

#include "rsrcidcache/RsrcIdCacheFile.h"

namespace {

struct IdentificationOptions {
  std::vector<CLI::Option*> given;
  RsrcIdentification record;

  void AddTo(CLI::App& command) {
    given.push_back(command.add_option("--manufacturer", record.manufacturer, "Manufacturer"));
    given.push_back(command.add_option("--model", record.model, "Model"));
    given.push_back(command.add_option("--serial", record.serialNum, "Serial number"));
    given.push_back(command.add_option("--firmware", record.firmwareRev, "Firmware revision"));
  }
  bool AnyGiven() const {
    for (const CLI::Option* option : given) {
      if (option->count() != 0) return true;
    }
    return false;
  }
};

void Show(const RsrcIdCacheFile& document, std::ostream& out) {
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

void Remove(RsrcIdCacheFile& document, const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, CaseInsensitiveSet>> edited;
  for (const auto& [interfaceName, resources] : document.Interfaces()) {
    CaseInsensitiveSet kept = resources;
    for (const std::string& name : names) kept.erase(name);
    if (kept.size() != resources.size()) edited.emplace_back(interfaceName, kept);
  }
  for (const auto& [interfaceName, kept] : edited)
    document.SetInterfaceResources(interfaceName, kept);
  for (const std::string& name : names) {
    if (document.Identifications().count(name) != 0) document.SetIdentification(name, {});
  }
}

}  // namespace

int RunRsrcIdTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app("Lists and edits a resource identification cache file under its file lock.",
               "zu-rsrcid");
  app.require_subcommand(1);
  std::string path;
  app.add_option("-f,--file", path, "The cache file (created when missing)")->required();

  CLI::App* show = app.add_subcommand("show", "Print the interfaces and identifications");

  std::string interfaceName;
  std::vector<std::string> resources;
  CLI::App* setInterface =
      app.add_subcommand("set-interface", "Replace the resources of an interface (none: clear)");
  setInterface->add_option("interface", interfaceName, "Interface name, e.g. GPIB0")->required();
  setInterface->add_option("resources", resources, "Resource names");

  std::string resource;
  IdentificationOptions addIdentification;
  CLI::App* add = app.add_subcommand(
      "add", "List a resource under an interface, and identify it in the same write");
  add->add_option("interface", interfaceName, "Interface name")->required();
  add->add_option("resource", resource, "Resource name")->required();
  addIdentification.AddTo(*add);

  IdentificationOptions identification;
  CLI::App* identify = app.add_subcommand(
      "identify", "Replace a resource's identification (fields not given are empty)");
  identify->add_option("resource", resource, "Resource name")->required();
  identification.AddTo(*identify);

  CLI::App* remove = app.add_subcommand(
      "remove", "Drop resources from every interface, with their identification");
  remove->add_option("resources", resources, "Resource names")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e, out, err);
  }

  try {
    if (show->parsed()) {
      const RsrcIdCacheFile document(path, false);
      Show(document, out);
      return 0;
    }
    RsrcIdCacheFile document(path, true);
    if (setInterface->parsed()) {
      document.SetInterfaceResources(interfaceName,
                                     CaseInsensitiveSet(resources.begin(), resources.end()));
    } else if (add->parsed()) {
      document.AddInterfaceResource(interfaceName, resource);
      if (addIdentification.AnyGiven())
        document.SetIdentification(resource, addIdentification.record);
    } else if (identify->parsed()) {
      // An empty record for a name without one would only rewrite the file unchanged.
      if (!identification.record.IsEmpty() || document.Identifications().count(resource) != 0) {
        document.SetIdentification(resource, identification.record);
      }
    } else if (remove->parsed()) {
      Remove(document, resources);
    }
    document.Save();
    return 0;
  } catch (const std::exception& e) {
    err << "zu-rsrcid: " << path << ": " << e.what() << '\n';
    return 1;
  }
}
