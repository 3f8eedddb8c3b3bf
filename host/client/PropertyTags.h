// The item property tags the host knows by name, with the value type each carries.
//
// `show` and `export` print tags by the names of the item model's tag table, and `import` and
// the request commands turn names back into tags. A tag the table does not know is printed as
// its number and still shown with the type the bag reports.
#pragma once

#include <cstdint>
#include <string>

#include "rules/PropertyTagTable.h"
#include "zuvisa/PropertyValues.h"

namespace visasys {

// The tags, their names and types, and the tag constants (tags::ResourceName, ...) are the
// rules' table (rules/PropertyTagTable.h), the one the plug-in's constants are checked against.
using TagInfo = zu::rules::TagEntry;
namespace tags = zu::rules::tags;

// Values of TagInterfaceKind the host makes requests of.
namespace kinds {
inline constexpr uint32_t Serial = 5;
inline constexpr uint32_t Tcpip = 6;
}  // namespace kinds

// The entry for `tag`, or null.
const TagInfo* FindTag(PropertyTag tag);
// The entry named `name` (exact), or null.
const TagInfo* FindTagByName(const std::string& name);
// The tag's name, or its number in hexadecimal when the table does not know it.
std::string TagName(PropertyTag tag);
// Whether the system knows what the tag means. Tags it carries without knowing (the table's
// neutral names, Tag101C and the like, and tags the table lacks) are shown apart, last.
bool TagMeaningKnown(PropertyTag tag);
// The tag's name for people: the table's name, or a neutral one ("Tag1099" for 0x1099000,
// "Tag12345678" otherwise) for a tag the table does not know.
std::string DisplayTagName(PropertyTag tag);
// "bool", "long", "ulong", "double", "guid", "string", "timestamp"; "type N" otherwise.
std::string TypeName(int32_t type);
// The type code for one of the names above; 0 when unknown.
int32_t TypeFromName(const std::string& name);

}  // namespace visasys
