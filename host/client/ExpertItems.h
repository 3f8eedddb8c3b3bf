// Reading items through the expert: one item by name or alias, only its resource name, or
// every item; and the expert's own name and version. Each throws HostError on failure.
#pragma once

#include <string>
#include <vector>

#include "host/client/Items.h"
#include "host/client/Plugin.h"

namespace visasys {

// The item `name` names (resource name or alias), every property read; status 4 when there
// is none.
Item GetItem(Expert& expert, const std::string& name);
// The item's resource name and the `wanted` properties only, read from the bag GetItem gives
// (an edit needs a few of them, not every property); status 4 when there is none.
Item GetItemTags(Expert& expert, const std::string& name, const std::vector<PropertyTag>& wanted);
// The resource name of the item `name` names; status 4 when there is none.
std::string ResourceNameOf(Expert& expert, const std::string& name);
// An item as `show` shows it: every property, and the name as VISA writes it, whatever
// letter case or alias was given (the resource name where VISA cannot say).
struct ShownItem {
  Item item;
  std::string name;
};
ShownItem ShowItem(Expert& expert, const std::string& name);
// Every item of EnumerateItems, in the order of their resource names (their bytes: the
// VISA library's order), also the items only the cache file knows, which the expert lists last.
std::vector<Item> AllItems(Expert& expert);
// The expert's internal name ("zu-visa") and its version text.
std::string InternalName(Expert& expert);
std::string ExpertVersion(Expert& expert);

}  // namespace visasys
