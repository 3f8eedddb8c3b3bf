#include "rsrcidcache/RsrcIdCacheFile.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <sstream>
#include <stdexcept>

namespace {

namespace pt = boost::property_tree;

// The keys by which the document is addressed ('.' separates levels; attributes are the
// children of "<xmlattr>").
constexpr char kRootInterfaces[] = "Root.Interfaces";
constexpr char kRootIdentification[] = "Root.Identification";
constexpr char kInterface[] = "Interface";
constexpr char kResource[] = "Resource";
constexpr char kName[] = "<xmlattr>.Name";
constexpr char kManufacturer[] = "<xmlattr>.Manufacturer";
constexpr char kModel[] = "<xmlattr>.Model";
constexpr char kSerialNum[] = "<xmlattr>.SerialNum";
constexpr char kFirmwareRev[] = "<xmlattr>.FirmwareRev";

bool SameNames(const CaseInsensitiveSet& a, const CaseInsensitiveSet& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (*i != *j) return false;
  }
  return true;
}

}  // namespace

RsrcIdCacheFile::RsrcIdCacheFile(const std::string& path, bool forWrite)
    : forWrite_(forWrite), file_(path, forWrite) {
  Parse(file_.ReadAll());
}

void RsrcIdCacheFile::Parse(const std::string& content) {
  try {
    std::istringstream in(content);
    pt::ptree tree;
    pt::read_xml(in, tree, 0);
    if (const auto interfaces = tree.get_child_optional(kRootInterfaces)) {
      for (const auto& element : *interfaces) {
        if (element.first != kInterface) continue;
        CaseInsensitiveSet& resources = interfaces_[element.second.get<std::string>(kName)];
        for (const auto& child : element.second) {
          if (child.first == kResource) resources.insert(child.second.get<std::string>(kName));
        }
      }
    }
    if (const auto identification = tree.get_child_optional(kRootIdentification)) {
      for (const auto& element : *identification) {
        if (element.first != kResource) continue;
        const pt::ptree& resource = element.second;
        // A later element for the same name overwrites all four values, empty ones included.
        RsrcIdentification& record = identifications_[resource.get<std::string>(kName)];
        record.manufacturer = resource.get<std::string>(kManufacturer, "");
        record.model = resource.get<std::string>(kModel, "");
        record.serialNum = resource.get<std::string>(kSerialNum, "");
        record.firmwareRev = resource.get<std::string>(kFirmwareRev, "");
      }
    }
  } catch (const pt::ptree_error&) {
    // Half a document would report resources as gone that are not: read it as empty.
    interfaces_.clear();
    identifications_.clear();
  }
}

void RsrcIdCacheFile::SetInterfaceResources(const std::string& interfaceName,
                                            const CaseInsensitiveSet& resources) {
  CaseInsensitiveSet& current = interfaces_[interfaceName];
  if (SameNames(current, resources)) return;
  current = resources;
  dirty_ = true;
}

void RsrcIdCacheFile::AddInterfaceResource(const std::string& interfaceName,
                                           const std::string& resourceName) {
  if (interfaces_[interfaceName].insert(resourceName).second) dirty_ = true;
}

void RsrcIdCacheFile::SetIdentification(const std::string& resourceName,
                                        const RsrcIdentification& record) {
  const auto found = identifications_.find(resourceName);
  if (found == identifications_.end()) {
    identifications_.emplace(resourceName, record);
    dirty_ = true;
  } else if (found->second != record) {
    found->second = record;
    dirty_ = true;
  }
}

std::string RsrcIdCacheFile::Serialise() const {
  pt::ptree tree;
  const std::string interfacePath = std::string(kRootInterfaces) + '.' + kInterface;
  for (const auto& [name, resources] : interfaces_) {
    if (resources.empty()) continue;
    pt::ptree& element = tree.add(interfacePath, "");
    element.put(kName, name);
    for (const std::string& resource : resources) {
      element.add(kResource, "").put(kName, resource);
    }
  }
  const std::string resourcePath = std::string(kRootIdentification) + '.' + kResource;
  for (const auto& [name, record] : identifications_) {
    if (record.IsEmpty()) continue;
    pt::ptree& element = tree.add(resourcePath, "");
    element.put(kName, name);
    element.put(kManufacturer, record.manufacturer);
    element.put(kModel, record.model);
    element.put(kSerialNum, record.serialNum);
    element.put(kFirmwareRev, record.firmwareRev);
  }
  std::ostringstream out;
  pt::write_xml(out, tree, pt::xml_writer_make_settings<std::string>(' ', 3, "utf-8"));
  return out.str();
}

void RsrcIdCacheFile::Save() {
  if (!forWrite_) throw std::runtime_error("File not opened for write");
  if (!dirty_) return;
  // XML allows white space after the document: a failed rewrite still leaves a whole one.
  file_.WriteAll(Serialise(), ' ');
  dirty_ = false;
}
