#include "host/client/PropertyTags.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "host/client/Text.h"

namespace visasys {

namespace {

constexpr vqSysPropertyType B = vqSysPropertyTypeBool;
constexpr vqSysPropertyType L = vqSysPropertyTypeLong;
constexpr vqSysPropertyType U = vqSysPropertyTypeULong;
constexpr vqSysPropertyType S = vqSysPropertyTypeString;

// Ascending by tag.
constexpr TagInfo kTags[] = {
    {0x1001000, "TagIsDevice", B},
    {0x1002000, "TagInterfaceKind", U},
    {0x1003000, "TagManufacturerId", U},
    {0x1004000, "TagManufacturerName", S},
    {0x1005000, "TagModelCode", U},
    {0x1006000, "TagModelName", S},
    {0x1007000, "TagSerialNumber", S},
    {0x1008000, "TagIsQuendrixProduct", B},
    {0x1009000, "Tag1009", B},
    {0x100A000, "TagParentName", S},
    {0x100B000, "TagSlot", L},
    {0x100C000, "Tag100C", L},
    {0x1018000, "TagPxiBus", U},
    {0x1019000, "TagPxiDevice", U},
    {0x101A000, "TagPxiFunction", U},
    {0x101B000, "TagUsbInterfaceNumber", U},
    {0x101C000, "Tag101C", L},
    {0x101D000, "TagResourceName", S},
    {0x101E000, "TagExpertName", S},
    {0x101F000, "TagAlias", S},
    {0x1024000, "TagPresent", L},
    {0x1025000, "TagHostName", S},
    {0x1026000, "TagBackplaneKind", U},
    {0x1027000, "TagBackplaneName", S},
    {0x1028000, "TagIsBackplane", B},
    {0x102A000, "Tag102A", L},
    {0x102B000, "Tag102B", L},
    {0x102C000, "TagIpAddress", S},
    {0x102F000, "TagFirmwareRevision", S},
    {0x1030000, "TagPxiLinkWidth", L},
    {0x1031000, "TagPxiMaxLinkWidth", L},
    {0x1033000, "Tag1033", S},
    {0x1034000, "Tag1034", B},
    {0x1035000, "TagGpibPrimaryAddress", L},
    {0x1036000, "TagGpibSecondaryAddress", L},
    {0x1037000, "Tag1037", U},
    {0x1038000, "Tag1038", B},
    {0x1039000, "Tag1039", L},
    {0x103A000, "Tag103A", U},
    {0x103B000, "Tag103B", L},
    {0x1048000, "Tag1048", L},
    {0x1049000, "TagPortName", S},
    {0x1054000, "Tag1054", B},
    {0x1072000, "TagDeletable", B},
    {0x1075000, "Tag1075", S},
    {0x1079000, "Tag1079", L},
    {0x107A000, "Tag107A", U},
    {0x10A1000, "TagModelNumber", U},
    {0x4001000, "TagPortDescription", S},
    {0x4002000, "TagBaudRate", U},
    {0x4003000, "TagDataBits", U},
    {0x4004000, "TagParity", U},
    {0x4005000, "TagStopBits", U},
    {0x4006000, "TagFlowControl", U},
    {0x4007000, "TagIs4882Compliant", B},
    {0x4008000, "TagTcpipDeviceName", S},
    {0x4009000, "TagTcpipPort", U},
    {0x400A000, "TagStatic", B},
    {0x400B000, "Tag400B", B},
};

constexpr const char* kTypeNames[] = {"bool", "long", "ulong", "double", "guid", "string", "timestamp"};

}  // namespace

const TagInfo* FindTag(PropertyTag tag) {
  const auto* end = std::end(kTags);
  const auto* found = std::lower_bound(std::begin(kTags), end, tag,
                                       [](const TagInfo& info, PropertyTag t) { return info.tag < t; });
  return found != end && found->tag == tag ? found : nullptr;
}

const TagInfo* FindTagByName(const std::string& name) {
  for (const TagInfo& info : kTags) {
    if (name == info.name) return &info;
  }
  return nullptr;
}

std::string TagName(PropertyTag tag) {
  const TagInfo* info = FindTag(tag);
  return info != nullptr ? info->name : HexTag(tag);
}

namespace {

// "Tag" and hexadecimal digits alone: a name that says nothing of the meaning.
bool IsNeutralName(const std::string& name) {
  return name.size() > 3 && name.compare(0, 3, "Tag") == 0 &&
         name.find_first_not_of("0123456789ABCDEF", 3) == std::string::npos;
}

}  // namespace

bool TagMeaningKnown(PropertyTag tag) {
  const TagInfo* info = FindTag(tag);
  return info != nullptr && !IsNeutralName(info->name);
}

std::string DisplayTagName(PropertyTag tag) {
  if (const TagInfo* info = FindTag(tag)) return info->name;
  char buffer[16];
  if ((tag & 0xFFF) == 0) {
    std::snprintf(buffer, sizeof buffer, "Tag%X", static_cast<unsigned>(tag >> 12));
  } else {
    std::snprintf(buffer, sizeof buffer, "Tag%08X", static_cast<unsigned>(tag));
  }
  return buffer;
}

std::string TypeName(int32_t type) {
  if (type >= 1 && type <= 7) return kTypeNames[type - 1];
  return "type " + std::to_string(type);
}

int32_t TypeFromName(const std::string& name) {
  for (int32_t type = 1; type <= 7; ++type) {
    if (name == kTypeNames[type - 1]) return type;
  }
  return 0;
}

}  // namespace visasys
