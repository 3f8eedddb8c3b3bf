// The expert's edits of one item: its alias, a new network resource, its removal and a TCP/IP
// resource's new place. Each prints nothing and returns what it did; a refusal is a
// HostError (status 4 when there is no such item, 1 for a refusal of the expert, 2 for a
// request the host itself refuses).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/client/Items.h"
#include "host/client/Plugin.h"
#include "host/client/TcpipTarget.h"

namespace visasys {

struct AliasResult {
  std::string resource;
  std::string alias;          // "" when removed
  bool removed = false;
  bool takenOver = false;     // the alias was taken from `previous`
  std::string previous;       // the former holder, when taken over
  std::string previousAlias;  // the alias the former holder has now ("" for none)
};

// Sets `alias` on the item `name` names (with `takeOver`, also when another resource has it),
// or with `remove` takes its alias away.
AliasResult SetAlias(Expert& expert, const std::string& name, const std::string& alias, bool takeOver,
                     bool remove);

struct AddResult {
  Item item;  // the new item as the expert made it
};

AddResult AddTcpip(Expert& expert, const TcpipTarget& target, const std::string& alias);
AddResult AddSerialEnet(Expert& expert, const std::string& resource, const std::string& server,
                        const std::string& alias);

struct RemoveResult {
  std::string resource;
  bool removed = false;  // false: only checked that it may be removed
};

// A configured resource that VISA cannot reach is no item, yet it may be removed: then the
// name goes to the expert as given, and the configuration decides.
RemoveResult RemoveItem(Expert& expert, const std::string& name, bool checkOnly);

struct RenameResult {
  std::string resource;
  std::string newName;
};

// Moves a configured TCP/IP resource to `host` (the present one when "") and, for a socket,
// `port`, or for an instrument, `device` (the present one when not given). The expert first checks that the new
// address answers; with `noCheck` that check is left out and `warn` is told so before the
// change is made, and only the host's own checks of the host text and the port are made.
RenameResult RenameTcpip(Expert& expert, const std::string& name, const std::string& host,
                         std::optional<uint32_t> port, std::optional<std::string> device, bool noCheck = false,
                         const std::function<void(const std::string& warning)>& warn = {});

}  // namespace visasys
