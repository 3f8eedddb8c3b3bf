#include "simvisa/VisaCore.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "simvisa/AttributeTable.h"
#include "simvisa/LockStatus.h"
#include "simvisa/MessageBackend.h"
#include "simvisa/SerialLineBackend.h"
#include "simvisa/SimulatedMessages.h"
#include "simvisa/StatusText.h"
#include "simvisa/TcpConnector.h"
#include "simvisa/HislipBackend.h"
#include "simvisa/TcpSocketBackend.h"
#include "simvisa/Vxi11InstrBackend.h"
#include "simvisa/VisaConstants.h"
#include "simvisa/VisaRegex.h"

namespace simvisa {

struct Session {
  ViSession rm = 0;  // owning resource manager; 0 for a resource-manager session
  uint32_t scope = 0;
  std::mutex mutex;  // guards values and the backend's Set
  std::map<ViAttr, AttrValue> values;
  std::unique_ptr<SessionBackend> backend;  // null for held values only
  std::mutex io;                            // one transfer at a time; taken without mutex held
  MessageBackend* messages = nullptr;       // backend->Messages(), or null
  std::string resourceKey;                  // NameKey of the resource, for its locks
  bool localResource = false;               // no network peer: locked across processes too
};

// What viOpen found out under the lock, to be carried out without it.
struct VisaCore::OpenPlan {
  enum class Kind { kSimulated, kTty, kTcp } kind = Kind::kSimulated;
  ResourceName name;
  std::string alias;
  DescribedResource described;  // kSimulated and kTty
  std::string host;             // kTcp
  uint16_t port = 0;
  bool loadConfig = false;
  ConfiguredSerialSettings configured;
};

namespace {

constexpr int kDefaultConnectMs = 2000;

void CopyText(const std::string& text, char* out) {
  if (out == nullptr) return;
  size_t n = std::min(text.size(), kBufferLength - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

const char* InterfaceWord(uint16_t type) {
  switch (type) {
    case kIntfGpib: return "GPIB";
    case kIntfVxi: return "VXI";
    case kIntfGpibVxi: return "GPIB-VXI";
    case kIntfAsrl: return "ASRL";
    case kIntfPxi: return "PXI";
    case kIntfTcpip: return "TCPIP";
    case kIntfUsb: return "USB";
  }
  return "";
}

bool IsNumericIpv4(const std::string& host) {
  in_addr a;
  return inet_pton(AF_INET, host.c_str(), &a) == 1;
}

// An alias is a single word: no colon, blank, quote or control character.
bool IsAliasText(const std::string& text) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == ':' || c == '\'' || c == '"') return false;
  }
  return !text.empty();
}

// Values every session on name starts with, before the description and the device.
std::map<ViAttr, AttrValue> NameDefaults(const ResourceName& n, ViSession rm) {
  std::map<ViAttr, AttrValue> v;
  auto num = [&](ViAttr a, int64_t x) { v[a] = AttrValue::Number(x); };
  auto text = [&](ViAttr a, const std::string& x) { v[a] = AttrValue::Text(x); };
  text(kAttrRsrcName, n.canonical);
  text(kAttrRsrcClass, n.rsrcClass);
  num(kAttrIntfType, n.intfType);
  num(kAttrIntfNum, n.board);
  text(kAttrIntfInstName, InterfaceWord(n.intfType) + std::to_string(n.board));
  num(kAttrRmSession, rm);
  num(kAttrTmoValue, 2000);
  // Message I/O, as the standard sets it at open (kept only where the scope has them).
  num(kAttrTermChar, '\n');
  num(kAttrTermCharEn, 0);
  num(kAttrSendEndEn, 1);
  num(kAttrSuppressEndEn, 0);
  num(kAttrRsrcSpecVersion, kSpecVersion);
  num(kAttrRsrcImplVersion, kImplVersion);
  num(kAttrRsrcManfId, kRsrcManfId);
  text(kAttrRsrcManfName, kRsrcManfName);
  switch (n.intfType) {
    case kIntfGpib:
      if (n.rsrcClass == "INSTR") {
        num(kAttrGpibPrimaryAddr, n.gpibPrimary);
        num(kAttrGpibSecondaryAddr, n.gpibSecondary < 0 ? 0xFFFF : n.gpibSecondary);  // VI_NO_SEC_ADDR
      }
      break;
    case kIntfVxi:
    case kIntfGpibVxi:
      if (n.rsrcClass == "INSTR") num(kAttrVxiLa, n.logicalAddress);
      if (n.rsrcClass == "BACKPLANE") num(kAttrMainframeLa, n.logicalAddress);
      break;
    case kIntfAsrl:
      StoreSerialSettings(SerialSettings(), &v);
      num(kAttrAsrlEndIn, kAsrlEndTermChar);
      num(kAttrAsrlEndOut, kAsrlEndNone);
      break;
    case kIntfPxi:
      if (n.pxiChassis >= 0) num(kAttrPxiChassis, n.pxiChassis);
      if (n.pxiSlot >= 0) num(kAttrSlot, n.pxiSlot);
      if (n.pxiBus >= 0) num(kAttrPxiBusNum, n.pxiBus);
      if (n.pxiDevice >= 0) num(kAttrPxiDevNum, n.pxiDevice);
      if (n.pxiFunction >= 0) num(kAttrPxiFuncNum, n.pxiFunction);
      break;
    case kIntfTcpip:
      text(kAttrTcpipHostname, n.host);
      text(kAttrTcpipAddr, IsNumericIpv4(n.host) ? n.host : "");
      if (n.rsrcClass == "SOCKET") num(kAttrTcpipPort, n.port);
      else text(kAttrTcpipDeviceName, n.deviceName);
      break;
    case kIntfUsb:
      num(kAttrManfId, n.usbVendor);
      num(kAttrModelCode, n.usbProduct);
      text(kAttrUsbSerialNum, n.usbSerial);
      num(kAttrUsbIntfcNum, n.usbInterface);
      break;
  }
  return v;
}

// The answer to *IDN? of a simulated instrument: maker, model, serial number, firmware, when
// the description names the maker or the model; empty otherwise.
std::string IdentityOf(const std::map<ViAttr, AttrValue>& described,
                       const std::map<ViAttr, AttrValue>& values) {
  auto text = [](const std::map<ViAttr, AttrValue>& m, ViAttr a) {
    auto it = m.find(a);
    return it != m.end() && it->second.isText ? it->second.text : std::string();
  };
  std::string maker = text(described, kAttrManfName), model = text(described, kAttrModelName);
  if (maker.empty() && model.empty()) return "";
  std::string serial = text(values, kAttrUsbSerialNum);
  return maker + "," + model + "," + (serial.empty() ? "0" : serial) + ",0";
}

bool HasSimulatedInstrument(const ResourceName& n) {
  return n.rsrcClass == "INSTR" || n.rsrcClass == "RAW";
}

// The attributes a transfer obeys, read under the session's value lock.
TransferSettings SettingsOf(const std::map<ViAttr, AttrValue>& values) {
  auto number = [&](ViAttr a, int64_t fallback) {
    auto it = values.find(a);
    return it != values.end() && !it->second.isText ? it->second.number : fallback;
  };
  TransferSettings t;
  t.timeoutMs = static_cast<uint32_t>(number(kAttrTmoValue, 2000));
  t.termChar = static_cast<uint8_t>(number(kAttrTermChar, '\n'));
  t.termCharEnabled = number(kAttrTermCharEn, 0) != 0;
  t.sendEnd = number(kAttrSendEndEn, 1) != 0;
  t.suppressEnd = number(kAttrSuppressEndEn, 0) != 0;
  t.asrlEndIn = static_cast<uint16_t>(number(kAttrAsrlEndIn, kAsrlEndTermChar));
  t.asrlEndOut = static_cast<uint16_t>(number(kAttrAsrlEndOut, kAsrlEndNone));
  t.dataBits = static_cast<uint16_t>(number(kAttrAsrlDataBits, 8));
  return t;
}

// Values of writable attributes that the attribute's type allows but the standard does not.
bool OutOfRange(ViAttr attr, int64_t value) {
  if (attr == kAttrAsrlEndIn) return value > kAsrlEndTermChar;  // a break is not seen
  if (attr == kAttrAsrlEndOut) return value > kAsrlEndBreak;
  return false;
}

// An interface (type and number) as one value, for a set of interfaces.
uint32_t InterfaceKey(const ResourceName& n) {
  return (static_cast<uint32_t>(n.intfType) << 16) | n.board;
}

int ConnectWaitMs(uint32_t openTimeout) {
  if (openTimeout == 0) return kDefaultConnectMs;
  if (openTimeout == 0xFFFFFFFFu) return -1;  // VI_TMO_INFINITE: the kernel's own limit
  return openTimeout > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(openTimeout);
}

}  // namespace

VisaCore& VisaCore::Instance() {
  static VisaCore core;
  return core;
}

VisaCore::VisaCore() = default;
VisaCore::~VisaCore() = default;

ViStatus VisaCore::RefreshLocked() {
  const char* envSystem = std::getenv("SIMVISA_SYSTEM");
  std::string systemPath = envSystem ? envSystem : "";
  FileStamp stamp = systemPath.empty() ? FileStamp() : StatFile(systemPath);
  if (systemPath != systemPath_ || stamp != systemStamp_) {
    systemPath_ = systemPath;
    systemStamp_ = stamp;
    std::string text, error;
    if (systemPath.empty() || (!stamp.exists && stamp.error == 0)) {
      // No description, or no file there (yet): a system without simulated instruments.
      system_ = SystemDescription();
      systemStatus_ = kSuccess;
    } else {
      int err = stamp.error ? stamp.error : ReadWholeFile(systemPath, &text);
      SystemDescription parsed;
      if (err != 0) {
        error = std::strerror(err);
      } else if (ParseSystemDescription(text, &parsed, &error)) {
        system_ = std::move(parsed);
        systemStatus_ = kSuccess;
      }
      if (!error.empty()) {
        // Kept: the last good description, unused until the file reads again.
        systemStatus_ = kErrorInvSetup;
        std::fprintf(stderr, "simvisa: %s: %s\n", systemPath.c_str(), error.c_str());
      }
    }
  }

  char buffer[kBufferLength];
  std::string configPath = visaConfigIniPath(buffer) == 0 ? buffer : "";
  FileStamp configStamp = configPath.empty() ? FileStamp() : StatFile(configPath);
  if (configPath != configPath_ || configStamp != configStamp_) {
    configPath_ = configPath;
    configStamp_ = configStamp;
    std::string text;
    if (configStamp.exists && ReadWholeFile(configPath, &text) == 0) {
      config_ = ParseVisaConfiguration(text);
    } else {
      config_ = VisaConfiguration();  // no file, or unreadable: nothing configured
    }
    aliases_ = AliasTable(config_.aliases);
    configuredNames_.clear();
    configuredInterfaces_.clear();
    for (const std::string& n : config_.networkResources) {
      ResourceName parsed;
      if (ParseResourceName(n, &parsed) != kSuccess) continue;
      configuredInterfaces_.insert(InterfaceKey(parsed));
      configuredNames_.push_back(std::move(parsed));
    }
  }
  return systemStatus_;
}

bool VisaCore::IsResourceManagerLocked(ViSession rm) const {
  auto it = sessions_.find(rm);
  return it != sessions_.end() && it->second->rm == 0;
}

std::string VisaCore::AliasOfLocked(const ResourceName& name) const {
  return aliases_.AliasOf(name.canonical);
}

bool VisaCore::InterfaceExistsLocked(const ResourceName& n) const {
  if ((n.intfType == kIntfTcpip && n.board == 0) || n.serialOverEthernet) return true;
  if (system_.interfaces.count({n.intfType, n.board})) return true;
  return configuredInterfaces_.count(InterfaceKey(n)) != 0;
}

ViStatus VisaCore::ResolveLocked(const std::string& text, ResourceName* name,
                                 std::string* alias) const {
  if (ParseResourceName(text, name) == kSuccess) {
    *alias = AliasOfLocked(*name);
  } else {
    if (text.size() >= kBufferLength || !IsAliasText(text)) return kErrorInvRsrcName;
    const ConfiguredAlias* found = aliases_.Find(text);
    if (found == nullptr) return kErrorRsrcNotFound;
    *name = found->target;
    *alias = found->alias;
  }
  return InterfaceExistsLocked(*name) ? kSuccess : kErrorIntfNumNotConfigured;
}

std::vector<std::string> VisaCore::ListedResourcesLocked() const {
  std::vector<std::string> names;
  // A set, not a list: the search runs on every find and open of a large rack.
  std::unordered_set<std::string> keys;
  auto add = [&](const std::string& canonical) {
    if (keys.insert(NameKey(canonical)).second) names.push_back(canonical);
  };
  for (const DescribedResource& r : system_.resources) {
    if (r.state != ResourceState::kPresent && r.state != ResourceState::kBusy) continue;
    struct stat st;
    if (!r.device.empty() && ::stat(r.device.c_str(), &st) != 0) continue;  // unplugged
    add(r.name.canonical);
  }
  for (const ResourceName& c : configuredNames_) add(c.canonical);
  return names;
}

ViObject VisaCore::NewIdLocked() {
  while (nextId_ == 0 || sessions_.count(nextId_) || findLists_.count(nextId_)) ++nextId_;
  return nextId_++;
}

ViStatus VisaCore::OpenDefaultRM(ViSession* session) {
  if (session == nullptr) return kErrorUserBuf;
  *session = 0;
  auto rm = std::make_shared<Session>();
  rm->scope = kScopeResourceManager;
  rm->values[kAttrTmoValue] = AttrValue::Number(2000);
  rm->values[kAttrRsrcSpecVersion] = AttrValue::Number(kSpecVersion);
  rm->values[kAttrRsrcImplVersion] = AttrValue::Number(kImplVersion);
  rm->values[kAttrRsrcManfId] = AttrValue::Number(kRsrcManfId);
  rm->values[kAttrRsrcManfName] = AttrValue::Text(kRsrcManfName);
  std::lock_guard<std::mutex> lock(mutex_);
  ViObject id = NewIdLocked();
  sessions_[id] = rm;
  *session = id;
  return kSuccess;
}

ViStatus VisaCore::FindRsrc(ViSession rm, const char* expr, ViFindList* findList,
                            uint32_t* retCount, char* desc) {
  if (findList) *findList = 0;
  if (retCount) *retCount = 0;
  if (desc) desc[0] = '\0';
  if (desc == nullptr) return kErrorUserBuf;
  if (expr == nullptr) return kErrorInvExpr;
  std::string pattern(expr);
  // A leading '/' asks for the local system's resources, which is all this library has.
  if (!pattern.empty() && pattern[0] == '/') pattern.erase(0, 1);
  VisaRegex regex;
  // Attribute expressions in braces are not supported.
  if (pattern.find('{') != std::string::npos || !VisaRegex::Compile(pattern, &regex)) {
    std::lock_guard<std::mutex> lock(mutex_);
    return IsResourceManagerLocked(rm) ? kErrorInvExpr : kErrorInvObject;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!IsResourceManagerLocked(rm)) return kErrorInvObject;
  ViStatus status = RefreshLocked();
  if (status != kSuccess) return status;
  std::vector<std::string> matches;
  for (const std::string& name : ListedResourcesLocked()) {
    if (regex.Matches(name)) matches.push_back(name);
  }
  if (matches.empty()) return kErrorRsrcNotFound;
  CopyText(matches[0], desc);
  if (retCount) *retCount = static_cast<uint32_t>(matches.size());
  if (findList) {
    FindList list;
    list.rm = rm;
    list.names = std::move(matches);
    list.next = 1;
    ViObject id = NewIdLocked();
    findLists_[id] = std::move(list);
    *findList = id;
  }
  return kSuccess;
}

ViStatus VisaCore::FindNext(ViFindList findList, char* desc) {
  if (desc) desc[0] = '\0';
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = findLists_.find(findList);
  if (it == findLists_.end()) return kErrorInvObject;
  if (desc == nullptr) return kErrorUserBuf;
  FindList& list = it->second;
  if (list.next >= list.names.size()) return kErrorRsrcNotFound;
  CopyText(list.names[list.next++], desc);
  return kSuccess;
}

ViStatus VisaCore::ParseRsrcEx(ViSession rm, const char* rsrcName, uint16_t* intfType,
                               uint16_t* intfNum, char* rsrcClass, char* expandedName,
                               char* aliasIfExists) {
  if (intfType) *intfType = 0;
  if (intfNum) *intfNum = 0;
  CopyText("", rsrcClass);
  CopyText("", expandedName);
  CopyText("", aliasIfExists);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!IsResourceManagerLocked(rm)) return kErrorInvObject;
  if (rsrcName == nullptr) return kErrorInvRsrcName;
  ViStatus status = RefreshLocked();
  if (status != kSuccess) return status;
  ResourceName name;
  std::string alias;
  status = ResolveLocked(rsrcName, &name, &alias);
  if (status != kSuccess && status != kErrorIntfNumNotConfigured) return status;
  if (intfType) *intfType = name.intfType;
  if (intfNum) *intfNum = name.board;
  CopyText(name.rsrcClass, rsrcClass);
  CopyText(name.canonical, expandedName);
  CopyText(alias, aliasIfExists);
  return status;
}

ViStatus VisaCore::PlanOpenWithLock(const ResourceName& name, ViAccessMode mode,
                                  OpenPlan* plan) const {
  plan->name = name;
  plan->loadConfig = (mode & kLoadConfig) != 0;
  auto configured = config_.serial.find(NameKey(name.canonical));
  if (configured != config_.serial.end()) plan->configured = configured->second;
  else plan->loadConfig = false;
  if (const DescribedResource* d = system_.Find(NameKey(name.canonical))) {
    switch (d->state) {
      case ResourceState::kAbsent: return kErrorRsrcNotFound;
      case ResourceState::kBusy: return kErrorRsrcBusy;
      case ResourceState::kNotAnswering: return kErrorTimeout;
      case ResourceState::kPresent: break;
    }
    plan->described = *d;
    plan->kind = d->device.empty() ? OpenPlan::Kind::kSimulated : OpenPlan::Kind::kTty;
    if (name.intfType != kIntfTcpip || name.rsrcClass != "SOCKET") return kSuccess;
    // A socket is never simulated: a real library opens it only when it connects.
  }
  if (name.intfType == kIntfTcpip) {
    // A real connection: the socket's port, or the VXI-11 port mapper of an instrument.
    plan->kind = OpenPlan::Kind::kTcp;
    plan->host = name.host;
    plan->port = name.rsrcClass == "SOCKET" ? static_cast<uint16_t>(name.port) : 111;
    return kSuccess;
  }
  return kErrorRsrcNotFound;
}

namespace {

ViStatus OpenSimulatedBackend(const ResourceName& name, const DescribedResource& described, Session* session) {
  if (!HasSimulatedInstrument(name)) return kSuccess;
  SimulatedInstrument instrument(described.dialogues, IdentityOf(described.attributes, session->values));
  if (name.intfType == kIntfAsrl) {
    session->backend.reset(new SimulatedSerialBackend(described.accepts, std::move(instrument)));
  } else {
    session->backend.reset(new SimulatedInstrumentBackend(std::move(instrument)));
  }
  return kSuccess;
}

ViStatus OpenTtyBackend(const ResourceName& name, const DescribedResource& described, Session* session) {
  std::unique_ptr<SerialTty> tty;
  ViStatus status = SerialTty::Open(described.device, &tty);
  if (status != kSuccess) return status;
  SerialSettings now;
  status = tty->Read(&now);
  if (status != kSuccess) return status;
  StoreSerialSettings(now, &session->values);
  if (!described.attributes.count(kAttrIntfInstName)) {
    session->values[kAttrIntfInstName] =
        AttrValue::Text("ASRL" + std::to_string(name.board) + " (" + described.device + ")");
  }
  session->backend.reset(new TtySerialBackend(std::move(tty), described.accepts));
  return kSuccess;
}

// A LAN instrument whose device is hislip<n>[,port]: both HiSLIP channels, made within the
// open time-out.
ViStatus OpenHislipBackend(HislipAddress address, uint32_t openTimeout, Session* session) {
  std::unique_ptr<HislipSession> hislip;
  ViStatus status = HislipSession::Open(address, ConnectWaitMs(openTimeout), &hislip);
  if (status != kSuccess) return status;
  session->values[kAttrTcpipAddr] = AttrValue::Text(hislip->peerAddress());
  session->backend.reset(new HislipBackend(std::move(hislip)));
  return kSuccess;
}

ViStatus OpenTcpBackend(const ResourceName& name, const std::string& host, uint16_t port, uint32_t openTimeout,
                        Session* session) {
  HislipAddress hislip;
  hislip.host = host;
  if (name.rsrcClass == "INSTR" && ParseHislipDevice(name.deviceName, &hislip)) {
    return OpenHislipBackend(hislip, openTimeout, session);
  }
  if (name.rsrcClass == "INSTR") {
    // A LAN instrument: its core channel, found through the host's portmapper.
    vxi11::LinkAddress address;
    address.host = host;
    if (!name.deviceName.empty()) address.device = name.deviceName;
    std::unique_ptr<vxi11::Vxi11Link> link;
    ViStatus status = vxi11::Vxi11Link::Open(address, ConnectWaitMs(openTimeout), &link);
    if (status != kSuccess) return status;
    session->values[kAttrTcpipAddr] = AttrValue::Text(link->peerAddress());
    session->backend.reset(new Vxi11InstrBackend(std::move(link)));
    return kSuccess;
  }
  TcpConnection connection;
  ViStatus status = ConnectTcp(host, port, ConnectWaitMs(openTimeout), &connection);
  if (status != kSuccess) return status;
  session->backend.reset(new TcpSocketBackend(connection.fd));
  session->values[kAttrTcpipAddr] = AttrValue::Text(connection.peerAddress);
  if (name.rsrcClass == "SOCKET") session->values[kAttrTcpipPort] = AttrValue::Number(connection.peerPort);
  return kSuccess;
}

// Configured serial settings; a value the port refuses leaves the port's own.
void LoadConfiguredSerial(const ConfiguredSerialSettings& c, Session* session) {
  const std::pair<ViAttr, int64_t> settings[] = {
      {kAttrAsrlBaud, c.baudRate},     {kAttrAsrlDataBits, c.dataBits},
      {kAttrAsrlParity, c.parity},     {kAttrAsrlStopBits, c.stopBits},
      {kAttrAsrlFlowCntrl, c.flowControl}};
  for (const auto& s : settings) {
    if (s.second >= 0) session->backend->Set(s.first, s.second, &session->values);
  }
}

}  // namespace

ViStatus VisaCore::PlanOpen(ViSession rm, const char* rsrcName, ViAccessMode accessMode, ViSession* vi,
                            OpenPlan* plan) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!IsResourceManagerLocked(rm)) return kErrorInvObject;
  if (vi == nullptr) return kErrorUserBuf;
  if (rsrcName == nullptr) return kErrorInvRsrcName;
  if ((accessMode & ~(kLoadConfig | kExclusiveLock | kSharedLock)) != 0 ||
      (accessMode & (kExclusiveLock | kSharedLock)) == (kExclusiveLock | kSharedLock)) {
    return kErrorInvAccMode;
  }
  ViStatus status = RefreshLocked();
  if (status != kSuccess) return status;
  ResourceName name;
  std::string alias;
  status = ResolveLocked(rsrcName, &name, &alias);
  if (status != kSuccess) return status;
  status = PlanOpenWithLock(name, accessMode, plan);
  if (status != kSuccess) return status;
  plan->alias = alias;
  return kSuccess;
}

ViStatus VisaCore::OpenBackend(const OpenPlan& plan, uint32_t openTimeout, Session* session) {
  switch (plan.kind) {
    case OpenPlan::Kind::kSimulated: return OpenSimulatedBackend(plan.name, plan.described, session);
    case OpenPlan::Kind::kTty: return OpenTtyBackend(plan.name, plan.described, session);
    case OpenPlan::Kind::kTcp: return OpenTcpBackend(plan.name, plan.host, plan.port, openTimeout, session);
  }
  return kSuccess;
}

ViStatus VisaCore::Open(ViSession rm, const char* rsrcName, ViAccessMode accessMode,
                        uint32_t openTimeout, ViSession* vi) {
  if (vi) *vi = 0;
  OpenPlan plan;
  ViStatus status = PlanOpen(rm, rsrcName, accessMode, vi, &plan);
  if (status != kSuccess) return status;

  // Device work happens outside the lock.
  auto session = std::make_shared<Session>();
  session->rm = rm;
  session->scope = ScopeOf(plan.name);
  session->values = NameDefaults(plan.name, rm);
  session->values[kAttrAliasText] = AttrValue::Text(plan.alias);
  for (const auto& a : plan.described.attributes) session->values[a.first] = a.second;
  session->values[kAttrIoProt] = AttrValue::Number(kProtNormal);  // the session's own, never described
  status = OpenBackend(plan, openTimeout, session.get());
  if (status != kSuccess) return status;
  if (plan.loadConfig && session->backend) LoadConfiguredSerial(plan.configured, session.get());
  if (session->backend) session->messages = session->backend->Messages();
  session->resourceKey = NameKey(plan.name.canonical);
  session->localResource = plan.kind == OpenPlan::Kind::kSimulated || plan.kind == OpenPlan::Kind::kTty;

  ViObject id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!IsResourceManagerLocked(rm)) return kErrorInvObject;  // closed meanwhile
    id = NewIdLocked();
    sessions_[id] = std::move(session);
  }
  return OpenWithLock(id, accessMode, openTimeout, vi);
}

ViStatus VisaCore::OpenWithLock(ViObject id, ViAccessMode accessMode, uint32_t openTimeout, ViSession* vi) {
  const ViAccessMode lockType = accessMode & (kExclusiveLock | kSharedLock);
  if (lockType != 0) {
    // The lock the caller asked for, within the open time-out; without it, no session.
    ViStatus status = Lock(id, lockType, openTimeout, nullptr, nullptr);
    if (status < kSuccess) {
      Close(id);
      return status == kErrorTimeout ? kErrorRsrcLocked : status;
    }
  }
  *vi = id;
  return kSuccess;
}

ViStatus VisaCore::Close(ViObject object) {
  if (object == 0) return kWarnNullObject;
  std::vector<std::pair<ViObject, std::shared_ptr<Session>>> closing;  // released after the lock
  std::lock_guard<std::mutex> lock(mutex_);
  if (findLists_.erase(object)) return kSuccess;
  auto it = sessions_.find(object);
  if (it == sessions_.end()) return kErrorInvObject;
  if (it->second->rm == 0) {
    // Closing a resource manager closes everything opened through it.
    for (auto s = sessions_.begin(); s != sessions_.end();) {
      if (s->second->rm == object) {
        closing.emplace_back(s->first, s->second);
        s = sessions_.erase(s);
      } else {
        ++s;
      }
    }
    for (auto f = findLists_.begin(); f != findLists_.end();) {
      f = f->second.rm == object ? findLists_.erase(f) : std::next(f);
    }
  }
  closing.emplace_back(object, it->second);
  sessions_.erase(object);
  // A transfer still running on another thread holds the session; it ends now rather
  // than at its time-out, and the device closes when it lets go. Its locks go with it (a
  // device lock with the link).
  for (const auto& s : closing) {
    if (s.second->messages) s.second->messages->Cancel();
    if (s.second->rm != 0) locks_.Close(s.first, s.second->resourceKey);
  }
  // closing is destroyed after lock (declared before it), so devices close unlocked.
  return kSuccess;
}

ViStatus VisaCore::GetAttribute(ViObject object, ViAttr attribute, void* value) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(object);
    if (it == sessions_.end()) return findLists_.count(object) ? kErrorNsupAttr : kErrorInvObject;
    session = it->second;
  }
  if (value == nullptr) return kErrorUserBuf;
  const AttributeInfo* info = FindAttribute(attribute);
  if (info == nullptr || (info->scope & session->scope) == 0) return kErrorNsupAttr;
  if (attribute == kAttrRsrcLockState) {
    const uint16_t state = session->rm == 0 ? kNoLock : locks_.State(session->resourceKey, session->localResource);
    WriteAttribute(info->type, AttrValue::Number(state), value);
    return kSuccess;
  }
  std::lock_guard<std::mutex> lock(session->mutex);
  auto v = session->values.find(attribute);
  WriteAttribute(info->type, v != session->values.end() ? v->second : DefaultValue(*info), value);
  return kSuccess;
}

ViStatus VisaCore::SetAttribute(ViObject object, ViAttr attribute, ViAttrState value) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(object);
    if (it == sessions_.end()) return findLists_.count(object) ? kErrorNsupAttr : kErrorInvObject;
    session = it->second;
  }
  const AttributeInfo* info = FindAttribute(attribute);
  if (info == nullptr || (info->scope & session->scope) == 0) return kErrorNsupAttr;
  if (!info->writable) return kErrorAttrReadonly;
  int64_t number;
  if (!FromAttrState(info->type, value, &number) || OutOfRange(attribute, number)) {
    return kErrorNsupAttrState;
  }
  if (session->rm != 0 && IsGlobalAttribute(attribute)) {
    ViStatus status = locks_.CheckAccess(object, session->resourceKey, session->localResource);
    if (status != kSuccess) return status;
  }
  std::lock_guard<std::mutex> lock(session->mutex);
  if (session->backend) {
    ViStatus status = session->backend->Set(attribute, number, &session->values);
    if (status != kErrorNsupAttr) return status;
  }
  // Only a backend that speaks the 488.2 strings takes them (a socket's).
  if (attribute == kAttrIoProt && number != kProtNormal) return kErrorNsupAttrState;
  session->values[attribute] = AttrValue::Number(number);
  return kSuccess;
}

std::shared_ptr<Session> VisaCore::ResourceSession(ViSession vi, ViStatus* status) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(vi);
  if (it == sessions_.end()) {
    *status = findLists_.count(vi) ? kErrorNsupOper : kErrorInvObject;
    return nullptr;
  }
  if (it->second->rm == 0) {
    *status = kErrorNsupOper;  // a resource manager has no device
    return nullptr;
  }
  return it->second;
}

std::shared_ptr<Session> VisaCore::IoSession(ViSession vi, ViStatus* status) {
  std::shared_ptr<Session> session = ResourceSession(vi, status);
  if (session) {
    *status = locks_.CheckAccess(vi, session->resourceKey, session->localResource);
    if (*status != kSuccess) session.reset();
  }
  return session;
}

ViStatus VisaCore::Lock(ViSession vi, ViAccessMode lockType, uint32_t timeout, const char* requestedKey,
                        char* accessKey) {
  if (accessKey) accessKey[0] = '\0';
  ViStatus status;
  std::shared_ptr<Session> session = ResourceSession(vi, &status);
  if (!session) return status;
  if (lockType != kExclusiveLock && lockType != kSharedLock) return kErrorInvLockType;
  LockRequest request;
  request.session = vi;
  request.resource = session->resourceKey;
  request.acrossProcesses = session->localResource;
  request.exclusive = lockType == kExclusiveLock;
  request.timeoutMs = timeout;
  if (!request.exclusive && requestedKey != nullptr) request.requestedKey = requestedKey;
  std::string key;
  bool first = false;
  status = locks_.Lock(request, &key, &first);
  if (status < kSuccess) return status;
  if (first && session->messages) {
    ViStatus device;
    {
      std::lock_guard<std::mutex> io(session->io);
      device = session->messages->LockDevice(request.exclusive, key.c_str(), timeout);
    }
    if (device < kSuccess) {
      locks_.ReleaseAll(vi, request.resource);
      return device;
    }
  }
  if (!Exists(vi)) {
    // Closed while the lock was waited for: nobody is left to let it go.
    locks_.ReleaseAll(vi, request.resource);
    return kErrorInvObject;
  }
  if (!request.exclusive) CopyText(key, accessKey);
  return status;
}

ViStatus VisaCore::Unlock(ViSession vi) {
  ViStatus status;
  std::shared_ptr<Session> session = ResourceSession(vi, &status);
  if (!session) return status;
  // The device's lock goes first, while the library's still keeps the others out.
  ViStatus device = kSuccess;
  if (session->messages && locks_.LevelsHeld(vi, session->resourceKey) == 1) {
    std::lock_guard<std::mutex> io(session->io);
    device = session->messages->UnlockDevice();
  }
  bool last = false;
  status = locks_.Unlock(vi, session->resourceKey, &last);
  return status >= kSuccess && device < kSuccess ? device : status;
}

namespace {
// Runs one transfer on the session's device: the settings are read under the value lock,
// the transfer runs under the I/O lock alone.
template <typename Transfer>
ViStatus RunTransfer(Session& session, Transfer transfer) {
  if (session.messages == nullptr) return kErrorNsupOper;
  TransferSettings settings;
  {
    std::lock_guard<std::mutex> lock(session.mutex);
    settings = SettingsOf(session.values);
  }
  std::lock_guard<std::mutex> io(session.io);
  return transfer(*session.messages, settings);
}
}  // namespace

ViStatus VisaCore::Write(ViSession vi, const uint8_t* buffer, uint32_t count,
                         uint32_t* retCount) {
  if (retCount) *retCount = 0;
  ViStatus status;
  std::shared_ptr<Session> session = IoSession(vi, &status);
  if (!session) return status;
  if (buffer == nullptr && count > 0) return kErrorUserBuf;
  return RunTransfer(*session, [&](MessageBackend& m, const TransferSettings& settings) {
    size_t written = 0;
    ViStatus s = m.Write(buffer, count, settings, &written);
    if (retCount) *retCount = static_cast<uint32_t>(written);
    return s;
  });
}

ViStatus VisaCore::Read(ViSession vi, uint8_t* buffer, uint32_t count, uint32_t* retCount) {
  if (retCount) *retCount = 0;
  ViStatus status;
  std::shared_ptr<Session> session = IoSession(vi, &status);
  if (!session) return status;
  if (buffer == nullptr && count > 0) return kErrorUserBuf;
  return RunTransfer(*session, [&](MessageBackend& m, const TransferSettings& settings) {
    size_t got = 0;
    ViStatus s = m.Read(buffer, count, settings, &got);
    if (retCount) *retCount = static_cast<uint32_t>(got);
    return s;
  });
}

ViStatus VisaCore::Clear(ViSession vi) {
  ViStatus status;
  std::shared_ptr<Session> session = IoSession(vi, &status);
  if (!session) return status;
  return RunTransfer(*session, [&](MessageBackend& m, const TransferSettings& settings) {
    return m.Clear(settings);
  });
}

ViStatus VisaCore::ReadStb(ViSession vi, uint16_t* stb) {
  ViStatus status;
  std::shared_ptr<Session> session = IoSession(vi, &status);
  if (!session) return status;
  if (stb == nullptr) return kErrorUserBuf;
  *stb = 0;
  return RunTransfer(*session, [&](MessageBackend& m, const TransferSettings& settings) {
    return m.ReadStb(settings, stb);
  });
}

ViStatus VisaCore::Flush(ViSession vi, uint16_t mask) {
  ViStatus status;
  std::shared_ptr<Session> session = IoSession(vi, &status);
  if (!session) return status;
  return RunTransfer(*session, [&](MessageBackend& m, const TransferSettings& settings) {
    return m.Flush(mask, settings);
  });
}

namespace {
constexpr uint32_t kAllEnabledEvents = 0x3FFF7FFFu;  // VI_ALL_ENABLED_EVENTS
constexpr uint16_t kAllMechanisms = 0xFFFF;          // VI_ALL_MECH
constexpr uint16_t kMechanismBits = 0x7;             // VI_QUEUE | VI_HNDLR | VI_SUSPEND_HNDLR

bool ValidMechanism(uint16_t mechanism) {
  return mechanism == kAllMechanisms || (mechanism != 0 && (mechanism & ~kMechanismBits) == 0);
}
}  // namespace

bool VisaCore::Exists(ViObject object) {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_.count(object) || findLists_.count(object);
}

ViStatus VisaCore::StatusDesc(ViObject object, ViStatus status, char* desc) {
  if (desc == nullptr) return kErrorUserBuf;
  desc[0] = '\0';
  if (object != 0 && !Exists(object)) return kErrorInvObject;
  std::string text;
  bool known = DescribeStatus(status, &text);
  CopyText(text, desc);
  return known ? kSuccess : kWarnUnknownStatus;
}

ViStatus VisaCore::Unsupported(ViObject object) {
  return Exists(object) ? kErrorNsupOper : kErrorInvObject;
}

ViStatus VisaCore::EnableEvent(ViSession vi, uint32_t, uint16_t mechanism) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sessions_.count(vi)) return kErrorInvObject;
  }
  if (!ValidMechanism(mechanism) || mechanism == kAllMechanisms) return kErrorInvMech;
  return kErrorInvEvent;  // no event type is produced, so none can be enabled
}

ViStatus VisaCore::DisableEvent(ViSession vi, uint32_t eventType, uint16_t mechanism) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sessions_.count(vi)) return kErrorInvObject;
  }
  if (eventType != kAllEnabledEvents) return kErrorInvEvent;
  if (!ValidMechanism(mechanism)) return kErrorInvMech;
  return kSuccessEventDisabled;
}

ViStatus VisaCore::DiscardEvents(ViSession vi, uint32_t eventType, uint16_t mechanism) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sessions_.count(vi)) return kErrorInvObject;
  }
  if (eventType != kAllEnabledEvents) return kErrorInvEvent;
  if (!ValidMechanism(mechanism)) return kErrorInvMech;
  return kSuccessQueueEmpty;
}

ViStatus VisaCore::WaitOnEvent(ViSession vi, uint32_t eventType, uint32_t* outType,
                               ViObject* outEvent) {
  if (outType) *outType = 0;
  if (outEvent) *outEvent = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sessions_.count(vi)) return kErrorInvObject;
  }
  return eventType == kAllEnabledEvents ? kErrorNotEnabled : kErrorInvEvent;
}

}  // namespace simvisa
