// The item property tags the host knows by name, with the value type each carries.
//
// The host's own copy of the item model's tag table: `show` and `export` print tags by these
// names, and `import` and the request commands turn names back into tags. A tag the table does
// not know is printed as its number and still shown with the type the bag reports.
#pragma once

#include <cstdint>
#include <string>

#include "zuvisa/PropertyValues.h"

namespace visasys {

struct TagInfo {
  PropertyTag tag;
  const char* name;
  vqSysPropertyType type;
};

namespace tags {
inline constexpr PropertyTag IsDevice = 0x1001000;
inline constexpr PropertyTag InterfaceKind = 0x1002000;
inline constexpr PropertyTag ManufacturerId = 0x1003000;
inline constexpr PropertyTag ManufacturerName = 0x1004000;
inline constexpr PropertyTag ModelCode = 0x1005000;
inline constexpr PropertyTag ModelName = 0x1006000;
inline constexpr PropertyTag SerialNumber = 0x1007000;
inline constexpr PropertyTag ParentName = 0x100A000;
inline constexpr PropertyTag Slot = 0x100B000;
inline constexpr PropertyTag ResourceName = 0x101D000;
inline constexpr PropertyTag ExpertName = 0x101E000;
inline constexpr PropertyTag Alias = 0x101F000;
inline constexpr PropertyTag Present = 0x1024000;
inline constexpr PropertyTag HostName = 0x1025000;
inline constexpr PropertyTag BackplaneKind = 0x1026000;
inline constexpr PropertyTag IsBackplane = 0x1028000;
inline constexpr PropertyTag IpAddress = 0x102C000;
inline constexpr PropertyTag FirmwareRevision = 0x102F000;
inline constexpr PropertyTag GpibSecondaryAddress = 0x1036000;
inline constexpr PropertyTag PortName = 0x1049000;
inline constexpr PropertyTag BaudRate = 0x4002000;
inline constexpr PropertyTag DataBits = 0x4003000;
inline constexpr PropertyTag Parity = 0x4004000;
inline constexpr PropertyTag StopBits = 0x4005000;
inline constexpr PropertyTag FlowControl = 0x4006000;
inline constexpr PropertyTag TcpipDeviceName = 0x4008000;
inline constexpr PropertyTag TcpipPort = 0x4009000;
inline constexpr PropertyTag Static = 0x400A000;
}  // namespace tags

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
