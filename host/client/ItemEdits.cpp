/*
 * Carries out single changes to the configured items through the expert: setting or removing an
 * alias, adding TCP/IP and serial resources, removing and renaming. Adds and renames fill a
 * request bag, which the expert validates before it is applied, unless a rename leaves the check
 * out. Statuses with a particular meaning for the user are turned into a HostError with advice
 * first, and CheckEdit gets the rest, so the order of these tests matters. Lookups made only to
 * enrich a message swallow their own HostError, so that they cannot replace the refusal being
 * reported.
 */
#include "host/client/ItemEdits.h"

#include "host/client/EditCheck.h"
#include "host/client/Errors.h"
#include "host/client/ExpertItems.h"
#include "host/client/PropertyTags.h"
#include "host/client/Requests.h"
#include "host/client/Text.h"

namespace visasys {

namespace {

// The resource that holds `alias`, for a refusal's message; "" when none is found.
std::string AliasHolder(Expert& expert, const std::string& alias) {
  std::string holder;
  try {
    for (const Item& candidate : AllItems(expert)) {
      if (SameName(candidate.Text(tags::Alias), alias)) holder = candidate.Name();
    }
  } catch (const HostError&) {
    // Only for the message; the refusal itself is what is reported.
  }
  return holder;
}

// `invalidDetail` says what the expert judges in this kind of request, since its refusal
// names no field.
AddResult CreateFromRequest(Expert& expert, HostBag* request, const std::string& what,
                            const std::string& openFailedDetail, const std::string& invalidDetail,
                            const std::function<std::string()>& inUseDetail) {
  // Lets the expert judge the request first and creates the item only afterwards. The result is
  // read back from the created item, not copied from the request, so it shows what the expert made
  // of it.
  IvqSysExpertCreateDelete* createDelete = expert.createDelete();
  ComPtr<IvqSysEnumPropertyTag> used;
  int32_t third = 0;
  const HRESULT valid = createDelete->ValidateNewItemRequest(request, used.Put(), &third);
  // A caller without a text for this status, such as AddSerialEnet, lets it fall through to
  // CheckEdit.
  if (valid == VQ_E_INSTRUMENT_OPEN_FAILED && !openFailedDetail.empty()) {
    throw HostError(kExitRefused, what, valid, openFailedDetail, "VQ_E_INSTRUMENT_OPEN_FAILED");
  }
  if (valid == VQ_E_INVALID_VALUE) throw HostError(kExitRefused, what, valid, invalidDetail);
  if (valid == VQ_E_ALREADY_IN_USE) {
    // The lookup is a callback so that the items are walked only after a refusal; an empty
    // function or an empty answer leaves the general text.
    const std::string taken = inUseDetail ? inUseDetail() : std::string();
    throw HostError(kExitRefused, what, valid,
                    taken.empty() ? "the alias, the resource or its server is already configured" : taken);
  }
  CheckEdit(expert, valid, what);
  int32_t status = 0;
  ComPtr<IvqSysPropertyBag4> created;
  CheckEdit(expert, createDelete->CreateNewItem(request, &status, created.Put()), what);
  // A success status without an object still counts as a failure, since ReadItem needs the item.
  if (!created) throw HostError(kExitRefused, what, E_POINTER, "no item came back");
  return AddResult{ReadItem(created.get(), what)};
}

// The expert's check that the new place answers; a place where nothing answers is refused
// with the way around it.
void CheckNewPlace(Expert& expert, const std::string& resource, HostBag* request, const std::string& what,
                   const std::string& place) {
  ComPtr<IvqSysEnumPropertyTag> changed;
  CzuBStr message;
  // `resource` is the present name and `request` holds the new target; RenameTcpip stores the
  // change later with ApplyItemChange.
  const HRESULT valid =
      expert.primary()->ValidateItemChange(Widen(resource).c_str(), request, changed.Put(), &message);
  if (valid == VQ_E_RESOURCE_NOT_ACCESSIBLE) {
    std::string detail = Narrow(message);
    if (!detail.empty() && detail.back() != '.') detail += '.';
    throw HostError(kExitRefused, what, valid,
                    (detail.empty() ? std::string() : detail + " ") + "Nothing answered at " + place +
                        "; --no-check renames it all the same (for an instrument that is switched off)");
  }
  CheckEdit(expert, valid, what, Narrow(message));
}

}  // namespace

AliasResult SetAlias(Expert& expert, const std::string& name, const std::string& alias, bool takeOver,
                     bool remove) {
  AliasResult result;
  // The expert is addressed by resource name, so the given name is resolved before anything is
  // changed.
  result.resource = ResourceNameOf(expert, name);
  result.removed = remove;
  // Removing is the same expert call with an empty alias, whatever the caller passed in `alias`.
  result.alias = remove ? std::string() : alias;
  const std::string what = (remove ? "removing the alias of " : "alias '" + alias + "' for ") + result.resource;
  int32_t takenOver = 0;
  CzuBStr other;
  const HRESULT set = expert.primary()->SetAlias(Widen(result.resource).c_str(), Widen(result.alias).c_str(),
                                                 takeOver ? 1u : 0u, &takenOver, &other);
  if (set == VQ_E_ALREADY_IN_USE) {
    // The holder is looked up separately for the message; when none is found, the text says
    // "another resource".
    const std::string holder = AliasHolder(expert, alias);
    throw HostError(kExitRefused, what, set,
                    "already used by " + (holder.empty() ? std::string("another resource") : holder) +
                        "; --take-over moves it here");
  }
  CheckEdit(expert, set, what);
  result.takenOver = takenOver != 0;
  result.previous = Narrow(other);
  if (result.takenOver && !result.previous.empty()) {
    try {
      // Read after the change, so this is the alias the former holder has now, not the one that
      // was taken from it.
      result.previousAlias = GetItemTags(expert, result.previous, {tags::Alias}).Text(tags::Alias);
    } catch (const HostError&) {
      // The former holder may no longer be an item of its own.
    }
  }
  return result;
}

namespace {

// What the user gave as the host, made a target: a pasted resource name is taken apart; an
// IPv6 address, port 0 and a resource name beside --port or --device are refused.
TcpipTarget TargetOfInput(const TcpipTarget& given) {
  // Only an explicit 0 is stopped here: an absent port passes, and too large a number is left to
  // the expert's validation.
  if (given.port && *given.port == 0) throw HostError(kExitUsage, "add tcpip: the port must be 1 to 65535");
  const std::string& host = given.host;
  if (host.find("::") != std::string::npos && host.size() > 5 && SameName(host.substr(0, 5), "TCPIP")) {
    const std::optional<TcpipTarget> pasted = ParseTcpipName(host);
    // A whole resource name already settles the port or device, so a separate one beside it could
    // contradict it.
    if (!pasted || given.port || given.device) {
      throw HostError(kExitUsage, "add tcpip: '" + host + "' is a resource name",
                      "give the host (e.g. 192.168.10.40) with --port or --device, or the whole name alone");
    }
    return *pasted;
  }
  if (host.find(':') != std::string::npos || host.find('[') != std::string::npos) {
    throw HostError(kExitUsage, "add tcpip: '" + host + "' is an IPv6 address",
                    "the plug-in takes no ':' in a host (its resource names are TCPIP0::HOST::...): give an IPv4 "
                    "address or a host name");
  }
  return given;
}

// Which of the request's names is configured already, looked up in the items.
std::string TakenName(Expert& expert, const std::string& resource, const std::string& alias) {
  // The resource and the alias are tested independently, as both may be taken; the text then reads
  // "X is already configured, and the alias Y is already used by Z". When neither is found it is
  // empty, and CreateFromRequest falls back to its general wording.
  std::string resourceTaken, aliasTaken;
  try {
    for (const Item& item : AllItems(expert)) {
      if (SameName(item.Name(), resource)) resourceTaken = resource + " is already configured";
      if (!alias.empty() && SameName(item.Text(tags::Alias), alias)) {
        aliasTaken = "the alias " + alias + " is already used by " + item.Name();
      }
    }
  } catch (const HostError&) {
    // Only for the message.
  }
  return resourceTaken + (resourceTaken.empty() || aliasTaken.empty() ? "" : ", and ") + aliasTaken;
}

}  // namespace

AddResult AddTcpip(Expert& expert, const TcpipTarget& given, const std::string& alias) {
  // From here on only the resolved target is used, for the request as well as for the names in
  // messages, so a pasted resource name and a plain host take the same path.
  const TcpipTarget target = TargetOfInput(given);
  ComPtr<HostBag> request = NewRequest();
  PutTcpipTarget(request.get(), target);
  PutBool(request.get(), tags::IsDevice, true);
  // An alias that was not given is left out of the request instead of being sent as empty text.
  if (!alias.empty()) PutText(request.get(), tags::Alias, alias);
  // The lambda captures locals by reference, so it must not outlive this call; CreateFromRequest
  // runs it before returning and keeps no copy.
  return CreateFromRequest(expert, request.get(), "add tcpip " + TcpipName(target),
                           "no instrument answers at " + target.host +
                               "; give --device (or --port for a socket) to configure it anyway",
                           "the port must be 1 to 65535, and the host and device name may hold no blank, "
                           "':' or quote",
                           [&] { return TakenName(expert, TcpipName(target), alias); });
}

AddResult AddSerialEnet(Expert& expert, const std::string& resource, const std::string& server,
                        const std::string& alias) {
  ComPtr<HostBag> request = NewRequest();
  Put(request.get(), tags::InterfaceKind, kinds::Serial);
  PutBool(request.get(), tags::IsDevice, true);
  PutText(request.get(), tags::ResourceName, resource);
  // The server goes into the request as the port name of a serial resource.
  PutText(request.get(), tags::PortName, server);
  if (!alias.empty()) PutText(request.get(), tags::Alias, alias);
  // No open-failed text and no lookup are passed, so the first of those refusals goes to CheckEdit
  // and a taken name gets the general wording.
  return CreateFromRequest(expert, request.get(), "add serial-enet " + resource + " on " + server, {},
                           "the resource must be ASRLn or ASRLn::INSTR, and the server a host name of "
                           "at least 4 characters",
                           {});
}

RemoveResult RemoveItem(Expert& expert, const std::string& name, bool checkOnly) {
  RemoveResult result{name, !checkOnly};
  try {
    result.resource = ResourceNameOf(expert, name);
  } catch (const HostError& error) {
    // When no item is found, `result.resource` keeps the name as given and the expert is still
    // asked about it, so its answer decides. Any other lookup error ends the removal here.
    if (error.status() != kExitNoItem) throw;
  }
  int32_t out1 = 0, out2 = 0;
  const std::string what = (checkOnly ? "checking whether to remove " : "removing ") + result.resource;
  // One call does both jobs: -1 asks only whether the item can be removed, 0 removes it.
  const HRESULT removed =
      expert.createDelete()->RemoveItem(Widen(result.resource).c_str(), checkOnly ? -1 : 0, &out1, &out2);
  // For a removal this status is reported as an unknown name, unlike in CheckNewPlace, where it
  // means that nothing answered.
  if (removed == VQ_E_RESOURCE_NOT_ACCESSIBLE) {
    throw HostError(kExitNoItem, "no configured resource named '" + name + "'", removed,
                    "see 'visasys list' for the names and aliases");
  }
  CheckEdit(expert, removed, what);
  return result;
}

RenameResult RenameTcpip(Expert& expert, const std::string& name, const std::string& givenHost,
                         std::optional<uint32_t> port, std::optional<std::string> device, bool noCheck,
                         const std::function<void(const std::string& warning)>& warn) {
  const Item item = GetItemTags(expert, name,
                                {tags::InterfaceKind, tags::IsBackplane, tags::BackplaneKind, tags::TcpipPort,
                                 tags::TcpipDeviceName});
  RenameResult result{item.Name(), {}};
  const std::string& resource = result.resource;
  if (item.Integer(tags::InterfaceKind).value_or(-1) != kinds::Tcpip) {
    throw HostError(kExitUsage, "rename: " + resource + " is a " + item.KindName() + " item, not a TCP/IP resource");
  }
  // Only the port or the device changes: the host stays.
  const std::optional<TcpipTarget> present = ParseTcpipName(resource);
  // The host stays empty when none was given and the present name does not parse; the no-check
  // branch below refuses that itself, as the expert is not asked there.
  const std::string host = givenHost.empty() && present ? present->host : givenHost;
  const bool socket = IsSocketName(resource);
  if (socket && device) {
    throw HostError(kExitUsage, "rename: " + resource + " is a socket; give --port, not --device");
  }
  if (!socket && port) {
    throw HostError(kExitUsage, "rename: " + resource + " is an instrument; give --device, not --port");
  }
  TcpipTarget target{host, {}, {}};
  std::string place;
  if (socket) {
    // An item that yields no port gives 0 here, which the next test refuses.
    target.port = port.value_or(static_cast<uint32_t>(item.Integer(tags::TcpipPort).value_or(0)));
    // Port 0 names no socket (the name would be an instrument's); the expert judges the
    // others, unless its check is left out.
    if (*target.port == 0 || (noCheck && *target.port > 65535)) {
      throw HostError(kExitUsage, "rename: the port must be 1 to 65535");
    }
    place = host + " port " + std::to_string(*target.port);
  } else {
    // An empty device given by the user counts as given: it replaces the stored one, and `place`
    // then names the host alone.
    target.device = device.value_or(item.Text(tags::TcpipDeviceName));
    place = host + (target.device->empty() ? std::string() : ", device " + *target.device);
  }
  result.newName = TcpipName(target);
  ComPtr<HostBag> request = NewRequest();
  PutTcpipTarget(request.get(), target);
  const std::string what = "renaming " + resource + " to " + result.newName;
  if (noCheck) {
    // What the expert's check would refuse before it tries the address.
    if (host.empty() || host.find_first_of(" :'\"") != std::string::npos) {
      throw HostError(kExitUsage, "rename: the host may not be empty nor hold a blank, ':' or quote");
    }
    // The callback may be empty; when set, it runs before the change is stored.
    if (warn) warn(what + " without checking that anything answers at " + place);
  } else {
    CheckNewPlace(expert, resource, request.get(), what, place);
  }
  int32_t applied = 0;
  const HRESULT stored = expert.primary()->ApplyItemChange(Widen(resource).c_str(), request.get(), &applied);
  // Tested at this step too, because with `noCheck` no earlier call has compared the new name with
  // the configured ones.
  if (stored == VQ_E_ALREADY_IN_USE) {
    throw HostError(kExitRefused, what, stored, result.newName + " is already configured");
  }
  CheckEdit(expert, stored, what);
  return result;
}

}  // namespace visasys
