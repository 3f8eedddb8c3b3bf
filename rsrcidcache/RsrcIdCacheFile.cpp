#include "rsrcidcache/RsrcIdCacheFile.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <iterator>
#include <sstream>
#include <utility>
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

// Attribute look-ups one level at a time: a full path ("<xmlattr>.Name") would be split
// and walked anew for every element, which cost more than the XML parse itself.
constexpr char kAttributes[] = "<xmlattr>";
constexpr char kNameAttr[] = "Name";
constexpr char kManufacturerAttr[] = "Manufacturer";
constexpr char kModelAttr[] = "Model";
constexpr char kSerialNumAttr[] = "SerialNum";
constexpr char kFirmwareRevAttr[] = "FirmwareRev";

pt::ptree* Attributes(pt::ptree& element) {
  auto found = element.find(kAttributes);
  return found == element.not_found() ? nullptr : &found->second;
}

// The attribute's text; ptree_bad_path (as a path look-up would give) when it is missing.
std::string& RequiredAttribute(pt::ptree& element, const char* name) {
  if (pt::ptree* attributes = Attributes(element)) {
    auto found = attributes->find(name);
    if (found != attributes->not_found()) return found->second.data();
  }
  throw pt::ptree_bad_path("No such node", pt::ptree::path_type(std::string(kAttributes) + "." + name));
}

std::string OptionalAttribute(pt::ptree* attributes, const char* name) {
  if (attributes == nullptr) return std::string();
  auto found = attributes->find(name);
  return found == attributes->not_found() ? std::string() : std::move(found->second.data());
}

// The writer emits names in map order, so a file read back arrives sorted: appending at the
// end with a hint then costs constant time instead of a search. Other input still works.
template <typename Map>
typename Map::mapped_type& FindOrAppend(Map& map, std::string&& key) {
  if (map.empty() || map.key_comp()(std::prev(map.end())->first, key)) {
    return map.emplace_hint(map.end(), std::move(key), typename Map::mapped_type())->second;
  }
  return map[std::move(key)];
}

void AppendName(CaseInsensitiveSet& names, std::string&& name) {
  if (names.empty() || names.key_comp()(*std::prev(names.end()), name)) {
    names.emplace_hint(names.end(), std::move(name));
  } else {
    names.insert(std::move(name));
  }
}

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
    // The tree is thrown away afterwards, so its texts are moved into the maps, not copied.
    if (const auto interfaces = tree.get_child_optional(kRootInterfaces)) {
      for (auto& element : *interfaces) {
        if (element.first != kInterface) continue;
        CaseInsensitiveSet& resources =
            FindOrAppend(interfaces_, std::move(RequiredAttribute(element.second, kNameAttr)));
        for (auto& child : element.second) {
          if (child.first == kResource) {
            AppendName(resources, std::move(RequiredAttribute(child.second, kNameAttr)));
          }
        }
      }
    }
    if (const auto identification = tree.get_child_optional(kRootIdentification)) {
      for (auto& element : *identification) {
        if (element.first != kResource) continue;
        pt::ptree& resource = element.second;
        // A later element for the same name overwrites all four values, empty ones included.
        RsrcIdentification& record =
            FindOrAppend(identifications_, std::move(RequiredAttribute(resource, kNameAttr)));
        pt::ptree* attributes = Attributes(resource);
        record.manufacturer = OptionalAttribute(attributes, kManufacturerAttr);
        record.model = OptionalAttribute(attributes, kModelAttr);
        record.serialNum = OptionalAttribute(attributes, kSerialNumAttr);
        record.firmwareRev = OptionalAttribute(attributes, kFirmwareRevAttr);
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
  file_.WriteAll(Serialise());
  dirty_ = false;
}
