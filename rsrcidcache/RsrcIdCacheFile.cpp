#include "rsrcidcache/RsrcIdCacheFile.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cstddef>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "rsrcidcache/CacheEdits.h"
#include "rsrcidcache/XmlCanHold.h"
#include "rsrcidcache/XmlNesting.h"

namespace {

namespace pt = boost::property_tree;

// The keys by which the document is addressed ('.' separates levels; attributes are the
// children of "<xmlattr>").
constexpr char kRoot[] = "Root";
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

// The format nests four levels (Root, Interfaces, Interface, Resource); anything deeper than
// this is not a cache file, and would only cost the recursive XML reader its stack.
constexpr size_t kDeepestNesting = 64;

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

}  // namespace

RsrcIdCacheFile::RsrcIdCacheFile(const std::string& path, bool forWrite, IfMissing ifMissing)
    : forWrite_(forWrite), file_(path, forWrite, ifMissing) {
  Parse(file_.ReadAll());
}

void RsrcIdCacheFile::Parse(const std::string& content) {
  // An empty file (or one of blanks only) is a cache file with nothing in it yet.
  const bool blank = content.find_first_not_of(" \t\r\n") == std::string::npos;
  // Read as empty, like any other document that is not a cache file. No XML holds a NUL (the
  // mark of a torn file is one), and the reader would stop at it as if the document ended.
  if (content.find('\0') != std::string::npos || XmlNestingExceeds(content, kDeepestNesting)) {
    unreadable_ = true;
    return;
  }
  try {
    std::istringstream in(content);
    pt::ptree tree;
    pt::read_xml(in, tree, 0);
    // XML of another kind (a document element other than Root) is no cache file either.
    if (!tree.empty() && tree.find(kRoot) == tree.not_found()) {
      unreadable_ = true;
      return;
    }
    // The tree is thrown away afterwards, so its texts are moved into the maps, not copied.
    // Elements carrying a text that XML cannot hold are skipped (an older writer let such
    // texts through), so that what is read can always be written back.
    if (const auto interfaces = tree.get_child_optional(kRootInterfaces)) {
      for (auto& element : *interfaces) {
        if (element.first != kInterface) continue;
        std::string& name = RequiredAttribute(element.second, kNameAttr);
        CaseInsensitiveSet* resources =
            XmlCanHold(name) ? &FindOrAppend(interfaces_, std::move(name)) : nullptr;
        for (auto& child : element.second) {
          if (child.first != kResource) continue;
          std::string& resource = RequiredAttribute(child.second, kNameAttr);
          if (resources != nullptr && XmlCanHold(resource)) AppendName(*resources, std::move(resource));
        }
      }
    }
    if (const auto identification = tree.get_child_optional(kRootIdentification)) {
      for (auto& element : *identification) {
        if (element.first != kResource) continue;
        pt::ptree& resource = element.second;
        std::string& name = RequiredAttribute(resource, kNameAttr);
        pt::ptree* attributes = Attributes(resource);
        RsrcIdentification read;
        read.manufacturer = OptionalAttribute(attributes, kManufacturerAttr);
        read.model = OptionalAttribute(attributes, kModelAttr);
        read.serialNum = OptionalAttribute(attributes, kSerialNumAttr);
        read.firmwareRev = OptionalAttribute(attributes, kFirmwareRevAttr);
        if (!XmlCanHold(name) || !XmlCanHold(read)) continue;
        // A later element for the same name overwrites all four values, empty ones included.
        FindOrAppend(identifications_, std::move(name)) = std::move(read);
      }
    }
  } catch (const pt::ptree_error&) {
    // Half a document would report resources as gone that are not: read it as empty.
    interfaces_.clear();
    identifications_.clear();
    unreadable_ = !blank;
  }
}

void RsrcIdCacheFile::SetInterfaceResources(const std::string& interfaceName,
                                            const CaseInsensitiveSet& resources) {
  if (SetResources(interfaces_, interfaceName, resources)) dirty_ = true;
}

void RsrcIdCacheFile::AddInterfaceResource(const std::string& interfaceName,
                                           const std::string& resourceName) {
  if (AddResource(interfaces_, interfaceName, resourceName)) dirty_ = true;
}

void RsrcIdCacheFile::SetIdentification(const std::string& resourceName,
                                        const RsrcIdentification& record) {
  if (SetRecord(identifications_, resourceName, record)) dirty_ = true;
}

// tools/cachefile/CacheFileText writes these bytes again without a tree, for files too large
// for one; it stays a copy of this layout on purpose, and its test holds the two equal.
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
