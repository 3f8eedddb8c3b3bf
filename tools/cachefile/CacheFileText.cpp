#include "tools/cachefile/CacheFileText.h"

#include <cstring>
#include <utility>

#include "rsrcidcache/XmlCanHold.h"

namespace cachefile {

namespace {

using InterfaceMap = RsrcIdCacheFile::InterfaceMap;
using IdentificationMap = RsrcIdCacheFile::IdentificationMap;

// The writer's fixed pieces: an XML declaration, three spaces of indent per level, one
// element per line, attributes in the order the writer puts them.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
constexpr char kRootOpen[] = "<Root>\n";
constexpr char kRootClose[] = "</Root>\n";
constexpr char kInterfacesOpen[] = "   <Interfaces>\n";
constexpr char kInterfacesClose[] = "   </Interfaces>\n";
constexpr char kInterfaceOpen[] = "      <Interface Name=\"";
constexpr char kInterfaceOpenEnd[] = "\">\n";
constexpr char kInterfaceClose[] = "      </Interface>\n";
constexpr char kListedResource[] = "         <Resource Name=\"";
constexpr char kIdentificationOpen[] = "   <Identification>\n";
constexpr char kIdentificationClose[] = "   </Identification>\n";
constexpr char kRecord[] = "      <Resource Name=\"";
constexpr char kManufacturer[] = "\" Manufacturer=\"";
constexpr char kModel[] = "\" Model=\"";
constexpr char kSerialNum[] = "\" SerialNum=\"";
constexpr char kFirmwareRev[] = "\" FirmwareRev=\"";
constexpr char kEmptyElementEnd[] = "\"/>\n";

// An attribute value as the writer escapes it; a text of spaces only starts with "&#32;" so
// that a reader keeps it.
void AppendEscaped(std::string& out, const std::string& text) {
  if (!text.empty() && text.find_first_not_of(' ') == std::string::npos) {
    out += "&#32;";
    out.append(text.size() - 1, ' ');
    return;
  }
  for (const char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c; break;
    }
  }
}

bool HasListedResources(const InterfaceMap& interfaces) {
  for (const auto& entry : interfaces) {
    if (!entry.second.empty()) return true;
  }
  return false;
}

bool HasRecords(const IdentificationMap& identifications) {
  for (const auto& entry : identifications) {
    if (!entry.second.IsEmpty()) return true;
  }
  return false;
}

// `piece`, then `text` escaped.
void AppendPieceAndText(std::string& out, const char* piece, const std::string& text) {
  out += piece;
  AppendEscaped(out, text);
}

void AppendInterfaces(std::string& out, const InterfaceMap& interfaces) {
  out += kInterfacesOpen;
  for (const auto& [name, resources] : interfaces) {
    if (resources.empty()) continue;
    AppendPieceAndText(out, kInterfaceOpen, name);
    out += kInterfaceOpenEnd;
    for (const std::string& resource : resources) {
      AppendPieceAndText(out, kListedResource, resource);
      out += kEmptyElementEnd;
    }
    out += kInterfaceClose;
  }
  out += kInterfacesClose;
}

void AppendIdentifications(std::string& out, const IdentificationMap& identifications) {
  out += kIdentificationOpen;
  for (const auto& [name, record] : identifications) {
    if (record.IsEmpty()) continue;
    AppendPieceAndText(out, kRecord, name);
    AppendPieceAndText(out, kManufacturer, record.manufacturer);
    AppendPieceAndText(out, kModel, record.model);
    AppendPieceAndText(out, kSerialNum, record.serialNum);
    AppendPieceAndText(out, kFirmwareRev, record.firmwareRev);
    out += kEmptyElementEnd;
  }
  out += kIdentificationClose;
}

// A cursor over the text that reads the writer's pieces in order; any other byte fails it.
class Scanner {
 public:
  explicit Scanner(const std::string& text) : at_(text.data()), end_(text.data() + text.size()) {}

  // Consumes `piece` when the text continues with it.
  bool Take(const char* piece) {
    const size_t length = std::strlen(piece);
    if (static_cast<size_t>(end_ - at_) < length || std::memcmp(at_, piece, length) != 0) return false;
    at_ += length;
    return true;
  }

  // An attribute value up to its closing quote (left for the next piece), unescaped.
  bool Value(std::string& value) {
    value.clear();
    while (at_ != end_ && *at_ != '"') {
      if (*at_ == '<' || *at_ == '>' || *at_ == '\'') {
        return false;  // the writer escapes them
      } else if (*at_ != '&') {
        value += *at_++;
      } else if (!TakeReference(value)) {
        return false;
      }
    }
    return at_ != end_ && XmlCanHold(value);
  }

  bool AtWhiteSpaceEnd() const {
    for (const char* at = at_; at != end_; ++at) {
      if (*at != ' ' && *at != '\t' && *at != '\r' && *at != '\n') return false;
    }
    return true;
  }

 private:
  bool TakeReference(std::string& value) {
    static const std::pair<const char*, char> kReferences[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&#32;", ' '}};
    for (const auto& [reference, c] : kReferences) {
      if (Take(reference)) {
        value += c;
        return true;
      }
    }
    return false;
  }

  const char* at_;
  const char* end_;
};

const std::string& Key(const std::string& entry) { return entry; }
template <typename Mapped>
const std::string& Key(const std::pair<const std::string, Mapped>& entry) { return entry.first; }

// Keys arrive in map order from the writer: appending at the end costs no search. A key out
// of order or a second one differing in letter case only is no text of the writer's. Not the
// cache layer's appending (RsrcIdCacheFile.cpp), which takes any order: here such a text is
// refused, so that the layer's reader reads it.
template <typename Container, typename... Value>
bool AppendInOrder(Container& container, std::string&& key, Value&&... value) {
  if (!container.empty() && !container.key_comp()(Key(*std::prev(container.end())), key)) return false;
  container.emplace_hint(container.end(), std::move(key), std::forward<Value>(value)...);
  return true;
}

bool ReadInterfaces(Scanner& in, InterfaceMap& interfaces) {
  std::string name;
  while (in.Take(kInterfaceOpen)) {
    if (!in.Value(name) || !in.Take(kInterfaceOpenEnd)) return false;
    CaseInsensitiveSet resources;
    std::string resource;
    while (in.Take(kListedResource)) {
      if (!in.Value(resource) || !in.Take(kEmptyElementEnd)) return false;
      if (!AppendInOrder(resources, std::move(resource))) return false;
    }
    if (resources.empty() || !in.Take(kInterfaceClose)) return false;
    if (!AppendInOrder(interfaces, std::move(name), std::move(resources))) return false;
  }
  return in.Take(kInterfacesClose) && !interfaces.empty();
}

bool ReadRecord(Scanner& in, std::string& name, RsrcIdentification& record) {
  return in.Value(name) && in.Take(kManufacturer) && in.Value(record.manufacturer) &&
         in.Take(kModel) && in.Value(record.model) && in.Take(kSerialNum) &&
         in.Value(record.serialNum) && in.Take(kFirmwareRev) && in.Value(record.firmwareRev) &&
         in.Take(kEmptyElementEnd) && !record.IsEmpty();
}

bool ReadIdentifications(Scanner& in, IdentificationMap& identifications) {
  std::string name;
  while (in.Take(kRecord)) {
    RsrcIdentification record;
    if (!ReadRecord(in, name, record)) return false;
    if (!AppendInOrder(identifications, std::move(name), std::move(record))) return false;
  }
  return in.Take(kIdentificationClose) && !identifications.empty();
}

}  // namespace

std::string WriteCacheFileText(const InterfaceMap& interfaces,
                               const IdentificationMap& identifications, size_t expectedSize) {
  std::string out;
  out.reserve(expectedSize);
  out += kDeclaration;
  const bool listed = HasListedResources(interfaces);
  const bool recorded = HasRecords(identifications);
  if (!listed && !recorded) return out;
  out += kRootOpen;
  if (listed) AppendInterfaces(out, interfaces);
  if (recorded) AppendIdentifications(out, identifications);
  out += kRootClose;
  return out;
}

bool ReadCacheFileText(const std::string& text, InterfaceMap& interfaces,
                       IdentificationMap& identifications) {
  Scanner in(text);
  if (!in.Take(kDeclaration)) return false;
  if (in.Take(kRootOpen)) {
    if (in.Take(kInterfacesOpen) && !ReadInterfaces(in, interfaces)) return false;
    if (in.Take(kIdentificationOpen) && !ReadIdentifications(in, identifications)) return false;
    if ((interfaces.empty() && identifications.empty()) || !in.Take(kRootClose)) return false;
  }
  return in.AtWhiteSpaceEnd();
}

}  // namespace cachefile
