// Build-time check: the plug-in's own tag constants (driver/PropertyTags.h and the two the
// expert adds, expert/ItemProperties.h) are the numbers the rules' tag table gives their
// names, the interface and backplane kinds have the same values, and the rules' type codes
// are the host interface's. Compiled in every build with tests; a mismatch fails the build.
#include <cstdint>
#include <string_view>

#include "driver/PropertyTags.h"
#include "expert/ItemProperties.h"
#include "rules/PropertyTagTable.h"
#include "zuvisa/PropertyValues.h"

namespace {

// Two enumerators of different enumerations with one value.
constexpr bool SameValue(int64_t a, int64_t b) { return a == b; }

// Looked up here rather than with FindTagByName: a null test of the pointer it returns is no
// constant expression under the sanitizers' instrumentation.
constexpr bool SameTag(std::string_view name, uint32_t tag) {
  for (const zu::rules::TagEntry& entry : zu::rules::kTagTable) {
    if (name == entry.name) return entry.tag == tag;
  }
  return false;
}

static_assert(SameTag("TagIsDevice", TagIsDevice));
static_assert(SameTag("TagIsQuendrixProduct", TagIsQuendrixProduct));
static_assert(SameTag("Tag1009", Tag1009));
static_assert(SameTag("TagIsBackplane", TagIsBackplane));
static_assert(SameTag("Tag1034", Tag1034));
static_assert(SameTag("Tag1038", Tag1038));
static_assert(SameTag("Tag1054", Tag1054));
static_assert(SameTag("TagDeletable", TagDeletable));
static_assert(SameTag("TagIs4882Compliant", TagIs4882Compliant));
static_assert(SameTag("TagStatic", TagStatic));
static_assert(SameTag("Tag400B", Tag400B));
static_assert(SameTag("TagInterfaceKind", TagInterfaceKind));
static_assert(SameTag("TagManufacturerId", TagManufacturerId));
static_assert(SameTag("TagModelCode", TagModelCode));
static_assert(SameTag("TagPxiBus", TagPxiBus));
static_assert(SameTag("TagPxiDevice", TagPxiDevice));
static_assert(SameTag("TagPxiFunction", TagPxiFunction));
static_assert(SameTag("TagUsbInterfaceNumber", TagUsbInterfaceNumber));
static_assert(SameTag("TagBackplaneKind", TagBackplaneKind));
static_assert(SameTag("Tag1037", Tag1037));
static_assert(SameTag("Tag103A", Tag103A));
static_assert(SameTag("Tag107A", Tag107A));
static_assert(SameTag("TagModelNumber", TagModelNumber));
static_assert(SameTag("TagBaudRate", TagBaudRate));
static_assert(SameTag("TagDataBits", TagDataBits));
static_assert(SameTag("TagParity", TagParity));
static_assert(SameTag("TagStopBits", TagStopBits));
static_assert(SameTag("TagFlowControl", TagFlowControl));
static_assert(SameTag("TagTcpipPort", TagTcpipPort));
static_assert(SameTag("TagSlot", TagSlot));
static_assert(SameTag("Tag100C", Tag100C));
static_assert(SameTag("Tag101C", Tag101C));
static_assert(SameTag("TagPresent", TagPresent));
static_assert(SameTag("Tag102A", Tag102A));
static_assert(SameTag("Tag102B", Tag102B));
static_assert(SameTag("TagPxiLinkWidth", TagPxiLinkWidth));
static_assert(SameTag("TagPxiMaxLinkWidth", TagPxiMaxLinkWidth));
static_assert(SameTag("TagGpibPrimaryAddress", TagGpibPrimaryAddress));
static_assert(SameTag("TagGpibSecondaryAddress", TagGpibSecondaryAddress));
static_assert(SameTag("Tag1039", Tag1039));
static_assert(SameTag("Tag103B", Tag103B));
static_assert(SameTag("Tag1048", Tag1048));
static_assert(SameTag("Tag1079", Tag1079));
static_assert(SameTag("TagManufacturerName", TagManufacturerName));
static_assert(SameTag("TagModelName", TagModelName));
static_assert(SameTag("TagSerialNumber", TagSerialNumber));
static_assert(SameTag("TagParentName", TagParentName));
static_assert(SameTag("TagResourceName", TagResourceName));
static_assert(SameTag("TagAlias", TagAlias));
static_assert(SameTag("TagHostName", TagHostName));
static_assert(SameTag("TagBackplaneName", TagBackplaneName));
static_assert(SameTag("TagIpAddress", TagIpAddress));
static_assert(SameTag("Tag1033", Tag1033));
static_assert(SameTag("TagPortName", TagPortName));
static_assert(SameTag("Tag1075", Tag1075));
static_assert(SameTag("TagPortDescription", TagPortDescription));
static_assert(SameTag("TagTcpipDeviceName", TagTcpipDeviceName));
static_assert(SameTag("TagExpertName", zu::expert::TagExpertName));
static_assert(SameTag("TagFirmwareRevision", zu::expert::TagFirmwareRevision));
// Every tag of the table is one the plug-in names: the table holds no tag of its own.
static_assert(sizeof zu::rules::kTagTable / sizeof zu::rules::kTagTable[0] == 57 + 2);

static_assert(SameValue(zu::rules::kInterfaceKindBackplane, kInterfaceKindBackplane));
static_assert(SameValue(zu::rules::kInterfaceKindPxi, kInterfaceKindPxi));
static_assert(SameValue(zu::rules::kInterfaceKindUsb, kInterfaceKindUsb));
static_assert(SameValue(zu::rules::kInterfaceKindGpib, kInterfaceKindGpib));
static_assert(SameValue(zu::rules::kInterfaceKindVxi, kInterfaceKindVxi));
static_assert(SameValue(zu::rules::kInterfaceKindSerial, kInterfaceKindSerial));
static_assert(SameValue(zu::rules::kInterfaceKindTcpip, kInterfaceKindTcpip));
static_assert(SameValue(zu::rules::kBackplaneKindPxi, kBackplaneKindPxi));
static_assert(SameValue(zu::rules::kBackplaneKindVxi, kBackplaneKindVxi));

static_assert(SameValue(zu::rules::kTagBool, vqSysPropertyTypeBool));
static_assert(SameValue(zu::rules::kTagLong, vqSysPropertyTypeLong));
static_assert(SameValue(zu::rules::kTagULong, vqSysPropertyTypeULong));
static_assert(SameValue(zu::rules::kTagDouble, vqSysPropertyTypeDouble));
static_assert(SameValue(zu::rules::kTagGuid, vqSysPropertyTypeGuid));
static_assert(SameValue(zu::rules::kTagString, vqSysPropertyTypeString));
static_assert(SameValue(zu::rules::kTagTimestamp, vqSysPropertyTypeTimestamp));

}  // namespace
