/*
 * Turns a YAML text into a description of interfaces and resources, and looks resources up by name
 * key. Control runs from ParseSystemDescription through ParseDocument to ParseResource, which
 * hands the parts of a resource to ParseState, ParseValue and ParseDialogues. The first problem
 * reported through Fail throws and ends the parse, and the caller's result is replaced only after
 * the whole document has been read. Resources are kept in document order beside a hash index,
 * which Find uses only while the two agree in size.
 */
#include "simvisa/SystemDescription.h"

#include <yaml-cpp/yaml.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "simvisa/VisaConstants.h"

namespace simvisa {

void SystemDescription::Add(DescribedResource resource) {
  // The key is taken before the move below, which may leave the name empty.
  std::string key = NameKey(resource.name.canonical);
  resources.push_back(std::move(resource));
  // The resource is already in the vector, so its position is size() - 1: the first one added gets
  // 0. emplace keeps the older entry if the key exists, which leaves positions smaller than
  // resources and makes Find walk the list.
  positions.emplace(std::move(key), resources.size() - 1);
}

// The pointer refers into resources, so a later Add can invalidate it when the vector grows. The
// key is compared as given, so callers apply NameKey first.
const DescribedResource* SystemDescription::Find(const std::string& key) const {
  // Add enters one position per distinct name. A resource pushed without Add, say 3 resources with
  // 2 positions, makes the sizes differ, and the slower walk still finds it.
  if (positions.size() == resources.size()) {
    const auto found = positions.find(key);
    return found == positions.end() ? nullptr : &resources[found->second];
  }
  for (const DescribedResource& r : resources) {
    if (NameKey(r.name.canonical) == key) return &r;
  }
  return nullptr;
}

// The first word that prefixes the upper-cased text decides the type, and the rest must be its
// number: ASRL3 leaves the digit 3, and USB leaves none, which gives 0. The outputs are written
// only on success.
bool ParseInterfaceName(const std::string& text, uint16_t* type, uint16_t* number) {
  // GPIB-VXI has to stand before GPIB. With GPIB first, GPIB-VXI1 would match it, leave -VXI1 as
  // the number and be refused.
  static const std::pair<const char*, uint16_t> kWords[] = {
      {"GPIB-VXI", kIntfGpibVxi}, {"GPIB", kIntfGpib}, {"VXI", kIntfVxi}, {"ASRL", kIntfAsrl},
      {"PXI", kIntfPxi},          {"TCPIP", kIntfTcpip}, {"USB", kIntfUsb}};
  std::string upper = ToUpperAscii(text);
  for (const auto& w : kWords) {
    size_t n = std::char_traits<char>::length(w.first);
    if (upper.compare(0, n, w.first) != 0) continue;
    std::string digits = upper.substr(n);
    // Five digits are enough for 65535 and keep v at 99999 or less, so the sum cannot overflow a
    // long before the range test.
    if (digits.size() > 5) return false;
    long v = 0;
    for (char c : digits) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      v = v * 10 + (c - '0');
    }
    if (v > 0xFFFF) return false;
    *type = w.second;
    *number = static_cast<uint16_t>(v);
    return true;
  }
  return false;
}

namespace {

// Thrown inside the parser only; ParseSystemDescription turns it into the error text.
struct DescriptionError {
  std::string message;
};

[[noreturn]] void Fail(const YAML::Node& node, const std::string& message) {
  int line = node.Mark().line;
  throw DescriptionError{line >= 0 ? "line " + std::to_string(line + 1) + ": " + message
                                   : message};
}

std::string Scalar(const YAML::Node& node, const char* what) {
  if (!node.IsScalar()) Fail(node, std::string(what) + " must be a single value");
  return node.Scalar();
}

// Attributes that the library derives itself and a description may not set.
bool IsDerived(ViAttr id) {
  switch (id) {
    case kAttrRsrcClass: case kAttrRsrcName: case kAttrRsrcImplVersion:
    case kAttrRsrcLockState: case kAttrRsrcSpecVersion: case kAttrRsrcManfName:
    case kAttrRsrcManfId: case kAttrRmSession: case kAttrTmoValue: case kAttrUserData32:
    case kAttrUserData64: case kAttrIntfType: case kAttrIntfNum: case kAttrAliasText:
    case kAttrRmFlags: case kAttrTcpipNodelay: case kAttrTcpipKeepalive:
    case kAttrTermChar: case kAttrTermCharEn: case kAttrSendEndEn: case kAttrSuppressEndEn:
    case kAttrAsrlEndIn: case kAttrAsrlEndOut:
      return true;
    default:
      return false;
  }
}

bool IsSerialAttribute(ViAttr id) {
  return id == kAttrAsrlBaud || id == kAttrAsrlDataBits || id == kAttrAsrlParity ||
         id == kAttrAsrlStopBits || id == kAttrAsrlFlowCntrl;
}

bool SymbolValue(const std::string& word, int64_t* value) {
  static const std::pair<const char*, int64_t> kSymbols[] = {
      {"VI_TRUE", 1},
      {"VI_FALSE", 0},
      {"VI_ASRL_PAR_NONE", kParityNone},
      {"VI_ASRL_PAR_ODD", kParityOdd},
      {"VI_ASRL_PAR_EVEN", kParityEven},
      {"VI_ASRL_PAR_MARK", kParityMark},
      {"VI_ASRL_PAR_SPACE", kParitySpace},
      {"VI_ASRL_STOP_ONE", kStopOne},
      {"VI_ASRL_STOP_ONE5", kStopOneHalf},
      {"VI_ASRL_STOP_TWO", kStopTwo},
      {"VI_ASRL_FLOW_NONE", kFlowNone},
      {"VI_ASRL_FLOW_XON_XOFF", kFlowXonXoff},
      {"VI_ASRL_FLOW_RTS_CTS", kFlowRtsCts},
      {"VI_ASRL_FLOW_DTR_DSR", kFlowDtrDsr},
  };
  for (const auto& s : kSymbols) {
    if (word == s.first) {
      *value = s.second;
      return true;
    }
  }
  return false;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A number: decimal, 0x hexadecimal, true/false, or VI_ constants joined with '|'.
bool ParseNumber(const std::string& text, int64_t* value) {
  std::string t = Trim(text);
  if (t == "true" || t == "True" || t == "TRUE") return *value = 1, true;
  if (t == "false" || t == "False" || t == "FALSE") return *value = 0, true;
  // Constants are combined bit by bit, one word between bars at a time. A trailing bar leaves an
  // empty word, which SymbolValue does not know, so the whole value is refused.
  if (t.compare(0, 3, "VI_") == 0) {
    int64_t total = 0;
    size_t start = 0;
    while (true) {
      size_t bar = t.find('|', start);
      int64_t v;
      if (!SymbolValue(Trim(t.substr(start, bar - start)), &v)) return false;
      total |= v;
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    *value = total;
    return true;
  }
  if (t.empty()) return false;
  // strtoll sets errno on overflow but does not clear it, so an older error would otherwise be
  // mistaken for one here.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(t.c_str(), &end, 0);
  // Refuses a number outside the long long range, a text with no digits such as ten, and trailing
  // characters as in 12V.
  if (errno != 0 || end == t.c_str() || *end != '\0') return false;
  // strtoll reads a leading 0 as octal; descriptions mean decimal there.
  if (t.size() > 1 && t[0] == '0' && t[1] != 'x' && t[1] != 'X') {
    v = std::strtoll(t.c_str(), &end, 10);
  }
  *value = v;
  return true;
}

// The attribute's type decides how the text is read. For a string attribute 0x10 stays those four
// characters; for others it becomes 16 and must then pass FitsType.
AttrValue ParseValue(const AttributeInfo& info, const YAML::Node& node) {
  std::string text = Scalar(node, info.name);
  if (info.type == AttrType::kString) {
    if (text.size() >= kBufferLength) Fail(node, std::string(info.name) + " is longer than 255 characters");
    return AttrValue::Text(text);
  }
  int64_t n;
  if (!ParseNumber(text, &n) || !FitsType(info.type, n)) {
    Fail(node, "'" + text + "' is not a value of " + info.name);
  }
  return AttrValue::Number(n);
}

// Looks the attribute up by name first and, failing that, by an id written with 0x. r.name must
// already be parsed, because the scope test depends on it.
const AttributeInfo& AttributeFor(const YAML::Node& key, const DescribedResource& r) {
  std::string name = Scalar(key, "an attribute name");
  const AttributeInfo* info = FindAttributeByName(name);
  if (info == nullptr) {
    int64_t id;
    if (name.compare(0, 2, "0x") == 0 && ParseNumber(name, &id)) {
      info = FindAttribute(static_cast<ViAttr>(id));
    }
  }
  if (info == nullptr) Fail(key, "unknown attribute " + name);
  if (IsDerived(info->id)) Fail(key, std::string(info->name) + " is not described: the library derives it");
  if ((info->scope & ScopeOf(r.name)) == 0) {
    Fail(key, std::string(info->name) + " does not apply to " + r.name.canonical);
  }
  return *info;
}

ResourceState ParseState(const YAML::Node& node) {
  std::string s = Scalar(node, "state");
  if (s == "present") return ResourceState::kPresent;
  if (s == "busy") return ResourceState::kBusy;
  if (s == "not-answering") return ResourceState::kNotAnswering;
  if (s == "absent") return ResourceState::kAbsent;
  Fail(node, "state must be present, busy, not-answering or absent, not '" + s + "'");
}

// A list of {q: query, r: response}; without r the message is a command with no answer.
// Only a simulated instrument has dialogues: a socket or a tty has a real peer.
std::vector<Dialogue> ParseDialogues(const YAML::Node& list, const DescribedResource& r) {
  // The device test needs r.device filled in, which is why ParseResource calls this after it has
  // read the other keys.
  const std::string& c = r.name.rsrcClass;
  bool messageBased = c == "INSTR" || c == "RAW";
  if (!messageBased || (r.name.intfType == kIntfTcpip && c == "SOCKET") || !r.device.empty()) {
    Fail(list, r.name.canonical + " has no simulated instrument to hold dialogues");
  }
  if (!list.IsSequence()) Fail(list, "dialogues must be a list of {q: query, r: response}");
  std::vector<Dialogue> result;
  for (const YAML::Node& entry : list) {
    if (!entry.IsMap()) Fail(entry, "a dialogue must be a mapping {q: query, r: response}");
    Dialogue d;
    bool hasQuery = false;
    // answers follows the presence of r, not its text.
    d.answers = false;
    for (auto f = entry.begin(); f != entry.end(); ++f) {
      std::string key = Scalar(f->first, "a key");
      if (key == "q") {
        d.query = Scalar(f->second, "q");
        hasQuery = true;
      } else if (key == "r") {
        d.response = Scalar(f->second, "r");
        d.answers = true;
      } else {
        Fail(f->first, "unknown key '" + key + "' in a dialogue (q, r)");
      }
    }
    if (!hasQuery || d.query.find_first_not_of(" \t\r\n") == std::string::npos) {
      Fail(entry, "a dialogue needs a query q");
    }
    if (d.query.find('\n') != std::string::npos || d.response.find('\n') != std::string::npos) {
      Fail(entry, "a dialogue's q and r are single lines");
    }
    result.push_back(std::move(d));
  }
  return result;
}

DescribedResource ParseResource(const YAML::Node& key, const YAML::Node& body) {
  DescribedResource r;
  std::string text = Scalar(key, "a resource name");
  if (ParseResourceName(text, &r.name) != kSuccess) Fail(key, "'" + text + "' is not a resource name");
  // A name with nothing after it is complete: the resource is present and has no described
  // attributes.
  if (body.IsNull()) return r;
  if (!body.IsMap()) Fail(body, r.name.canonical + " must be a mapping");
  // These two are kept until the loop ends, because their checks need device and attributes, and
  // YAML keys may come in any order.
  YAML::Node accepts, dialogues;
  for (auto it = body.begin(); it != body.end(); ++it) {
    std::string field = Scalar(it->first, "a key");
    YAML::Node value = it->second;  // a copy: the iterator hands out a temporary
    if (field == "state") {
      r.state = ParseState(value);
    } else if (field == "device") {
      if (r.name.intfType != kIntfAsrl || r.name.serialOverEthernet) {
        Fail(it->first, "only a local serial port (ASRLn::INSTR) has a device");
      }
      r.device = Scalar(value, "device");
      if (r.device.empty() || r.device[0] != '/') Fail(value, "device must be an absolute path");
    } else if (field == "attributes") {
      if (value.IsNull()) continue;
      if (!value.IsMap()) Fail(value, "attributes must be a mapping");
      for (auto a = value.begin(); a != value.end(); ++a) {
        const AttributeInfo& info = AttributeFor(a->first, r);
        r.attributes[info.id] = ParseValue(info, a->second);
      }
    } else if (field == "accepts") {
      accepts = value;
    } else if (field == "dialogues") {
      dialogues = value;
    } else {
      Fail(it->first, "unknown key '" + field +
                          "' (state, device, attributes, accepts, dialogues)");
    }
  }
  // A default-constructed Node reports itself as null, so an absent key and a key without a value
  // are both skipped here.
  if (dialogues && !dialogues.IsNull()) r.dialogues = ParseDialogues(dialogues, r);
  if (!r.device.empty()) {
    for (const auto& a : r.attributes) {
      if (IsSerialAttribute(a.first)) {
        Fail(body, FindAttribute(a.first)->name + std::string(" of a tty port comes from the device"));
      }
    }
  }
  if (accepts && !accepts.IsNull()) {
    if (!accepts.IsMap()) Fail(accepts, "accepts must be a mapping");
    for (auto a = accepts.begin(); a != accepts.end(); ++a) {
      const AttributeInfo& info = AttributeFor(a->first, r);
      if (!IsSerialAttribute(info.id)) Fail(a->first, std::string(info.name) + " is not settable");
      YAML::Node list = a->second;  // a copy: the iterator hands out a temporary
      if (!list.IsSequence() || list.size() == 0) Fail(list, "accepts needs a list of values");
      std::vector<int64_t> values;
      for (const YAML::Node& v : list) values.push_back(ParseValue(info, v).number);
      // The described value and the accepted list must agree: 4800 with accepts [9600] is refused.
      // If the attribute is not described, there is nothing to compare and the list stands.
      auto given = r.attributes.find(info.id);
      if (given != r.attributes.end()) {
        bool found = false;
        for (int64_t v : values) found = found || v == given->second.number;
        if (!found) Fail(a->first, std::string(info.name) + " is set to a value it does not accept");
      }
      r.accepts[info.id] = std::move(values);
    }
  }
  return r;
}

void ParseDocument(const YAML::Node& root, SystemDescription* d) {
  if (root.IsNull()) return;
  if (!root.IsMap()) Fail(root, "the description must be a mapping with interfaces and resources");
  for (auto it = root.begin(); it != root.end(); ++it) {
    std::string section = Scalar(it->first, "a key");
    YAML::Node value = it->second;  // a copy: the iterator hands out a temporary
    if (section == "interfaces") {
      if (value.IsNull()) continue;
      if (!value.IsSequence()) Fail(value, "interfaces must be a list such as [GPIB0, USB0]");
      for (const YAML::Node& i : value) {
        uint16_t type, number;
        std::string name = Scalar(i, "an interface");
        if (!ParseInterfaceName(name, &type, &number)) Fail(i, "'" + name + "' is not an interface");
        d->interfaces.insert({type, number});
      }
    } else if (section == "resources") {
      if (value.IsNull()) continue;
      if (!value.IsMap()) Fail(value, "resources must be a mapping from resource names");
      for (auto r = value.begin(); r != value.end(); ++r) {
        DescribedResource resource = ParseResource(r->first, r->second);
        // Comparing canonical names catches different spellings: GPIB0::5::INSTR and GPIB::5 are
        // the same resource. The test must come before Add, which would append the second one
        // without complaint.
        if (d->Find(NameKey(resource.name.canonical)) != nullptr) {
          Fail(r->first, resource.name.canonical + " is described twice");
        }
        // A resource brings its board into existence, so the interfaces section is needed just for
        // boards with nothing on them. This line must precede the move of resource below.
        d->interfaces.insert({resource.name.intfType, resource.name.board});
        d->Add(std::move(resource));
      }
    } else {
      Fail(it->first, "unknown key '" + section + "' (interfaces, resources)");
    }
  }
}

}  // namespace

// Parses into a local description, so *result keeps its old content on failure; *error is written
// only then.
bool ParseSystemDescription(const std::string& yaml, SystemDescription* result,
                            std::string* error) {
  // YAML::Exception derives from std::exception, so its handler has to come before the general
  // one, or the line number would be lost. An empty text loads as a null node and gives an empty
  // description.
  try {
    SystemDescription d;
    ParseDocument(YAML::Load(yaml), &d);
    *result = std::move(d);
    return true;
  } catch (const DescriptionError& e) {
    *error = e.message;
  } catch (const YAML::Exception& e) {
    *error = e.mark.line >= 0 ? "line " + std::to_string(e.mark.line + 1) + ": " + e.msg : e.msg;
  } catch (const std::exception& e) {
    *error = e.what();
  }
  return false;
}

}  // namespace simvisa
