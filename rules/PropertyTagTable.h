// The property tags of the items, each with its name and the type of its value, and the
// values of the coded tags (interface kinds, backplane kinds).
//
// One table for everyone who reads or writes bags: the host shows and parses tags by these
// names, and the plug-in's own constants (driver/PropertyTags.h, expert/ItemProperties.h)
// are checked against it when the tree is built (rules/tests/PluginTagsAgree.cpp). Tags with
// neutral names (Tag1009, ...) carry values the host expects without saying what they mean.
//
// The type codes are those of vqSysPropertyType (zuvisa/PropertyValues.h), which this layer
// cannot include; the same check pins them.
//
// Constants and pure functions: safe from any thread; nothing allocates.
#pragma once

#include <cstdint>
#include <string_view>

#include "rules/CodeWords.h"

namespace zu::rules {

// The type of a tag's value, by the host interface's codes.
enum TagType : int32_t {
  kTagBool = 1,
  kTagLong = 2,
  kTagULong = 3,
  kTagDouble = 4,
  kTagGuid = 5,
  kTagString = 6,
  kTagTimestamp = 7,
};

struct TagEntry {
  uint32_t tag;
  const char* name;
  TagType type;
};

namespace tags {
inline constexpr uint32_t IsDevice = 0x1001000;
inline constexpr uint32_t InterfaceKind = 0x1002000;
inline constexpr uint32_t ManufacturerId = 0x1003000;
inline constexpr uint32_t ManufacturerName = 0x1004000;
inline constexpr uint32_t ModelCode = 0x1005000;
inline constexpr uint32_t ModelName = 0x1006000;
inline constexpr uint32_t SerialNumber = 0x1007000;
inline constexpr uint32_t IsQuendrixProduct = 0x1008000;
inline constexpr uint32_t Tag1009 = 0x1009000;
inline constexpr uint32_t ParentName = 0x100A000;
inline constexpr uint32_t Slot = 0x100B000;
inline constexpr uint32_t Tag100C = 0x100C000;
inline constexpr uint32_t PxiBus = 0x1018000;
inline constexpr uint32_t PxiDevice = 0x1019000;
inline constexpr uint32_t PxiFunction = 0x101A000;
inline constexpr uint32_t UsbInterfaceNumber = 0x101B000;
inline constexpr uint32_t Tag101C = 0x101C000;
inline constexpr uint32_t ResourceName = 0x101D000;
inline constexpr uint32_t ExpertName = 0x101E000;
inline constexpr uint32_t Alias = 0x101F000;
inline constexpr uint32_t Present = 0x1024000;
inline constexpr uint32_t HostName = 0x1025000;
inline constexpr uint32_t BackplaneKind = 0x1026000;
inline constexpr uint32_t BackplaneName = 0x1027000;
inline constexpr uint32_t IsBackplane = 0x1028000;
inline constexpr uint32_t Tag102A = 0x102A000;
inline constexpr uint32_t Tag102B = 0x102B000;
inline constexpr uint32_t IpAddress = 0x102C000;
inline constexpr uint32_t FirmwareRevision = 0x102F000;
inline constexpr uint32_t PxiLinkWidth = 0x1030000;
inline constexpr uint32_t PxiMaxLinkWidth = 0x1031000;
inline constexpr uint32_t Tag1033 = 0x1033000;
inline constexpr uint32_t Tag1034 = 0x1034000;
inline constexpr uint32_t GpibPrimaryAddress = 0x1035000;
inline constexpr uint32_t GpibSecondaryAddress = 0x1036000;
inline constexpr uint32_t Tag1037 = 0x1037000;
inline constexpr uint32_t Tag1038 = 0x1038000;
inline constexpr uint32_t Tag1039 = 0x1039000;
inline constexpr uint32_t Tag103A = 0x103A000;
inline constexpr uint32_t Tag103B = 0x103B000;
inline constexpr uint32_t Tag1048 = 0x1048000;
inline constexpr uint32_t PortName = 0x1049000;
inline constexpr uint32_t Tag1054 = 0x1054000;
inline constexpr uint32_t Deletable = 0x1072000;
inline constexpr uint32_t Tag1075 = 0x1075000;
inline constexpr uint32_t Tag1079 = 0x1079000;
inline constexpr uint32_t Tag107A = 0x107A000;
inline constexpr uint32_t ModelNumber = 0x10A1000;
inline constexpr uint32_t PortDescription = 0x4001000;
inline constexpr uint32_t BaudRate = 0x4002000;
inline constexpr uint32_t DataBits = 0x4003000;
inline constexpr uint32_t Parity = 0x4004000;
inline constexpr uint32_t StopBits = 0x4005000;
inline constexpr uint32_t FlowControl = 0x4006000;
inline constexpr uint32_t Is4882Compliant = 0x4007000;
inline constexpr uint32_t TcpipDeviceName = 0x4008000;
inline constexpr uint32_t TcpipPort = 0x4009000;
inline constexpr uint32_t Static = 0x400A000;
inline constexpr uint32_t Tag400B = 0x400B000;
}  // namespace tags

// Ascending by tag.
inline constexpr TagEntry kTagTable[] = {
    {tags::IsDevice, "TagIsDevice", kTagBool},
    {tags::InterfaceKind, "TagInterfaceKind", kTagULong},
    {tags::ManufacturerId, "TagManufacturerId", kTagULong},
    {tags::ManufacturerName, "TagManufacturerName", kTagString},
    {tags::ModelCode, "TagModelCode", kTagULong},
    {tags::ModelName, "TagModelName", kTagString},
    {tags::SerialNumber, "TagSerialNumber", kTagString},
    {tags::IsQuendrixProduct, "TagIsQuendrixProduct", kTagBool},
    {tags::Tag1009, "Tag1009", kTagBool},
    {tags::ParentName, "TagParentName", kTagString},
    {tags::Slot, "TagSlot", kTagLong},
    {tags::Tag100C, "Tag100C", kTagLong},
    {tags::PxiBus, "TagPxiBus", kTagULong},
    {tags::PxiDevice, "TagPxiDevice", kTagULong},
    {tags::PxiFunction, "TagPxiFunction", kTagULong},
    {tags::UsbInterfaceNumber, "TagUsbInterfaceNumber", kTagULong},
    {tags::Tag101C, "Tag101C", kTagLong},
    {tags::ResourceName, "TagResourceName", kTagString},
    {tags::ExpertName, "TagExpertName", kTagString},
    {tags::Alias, "TagAlias", kTagString},
    {tags::Present, "TagPresent", kTagLong},
    {tags::HostName, "TagHostName", kTagString},
    {tags::BackplaneKind, "TagBackplaneKind", kTagULong},
    {tags::BackplaneName, "TagBackplaneName", kTagString},
    {tags::IsBackplane, "TagIsBackplane", kTagBool},
    {tags::Tag102A, "Tag102A", kTagLong},
    {tags::Tag102B, "Tag102B", kTagLong},
    {tags::IpAddress, "TagIpAddress", kTagString},
    {tags::FirmwareRevision, "TagFirmwareRevision", kTagString},
    {tags::PxiLinkWidth, "TagPxiLinkWidth", kTagLong},
    {tags::PxiMaxLinkWidth, "TagPxiMaxLinkWidth", kTagLong},
    {tags::Tag1033, "Tag1033", kTagString},
    {tags::Tag1034, "Tag1034", kTagBool},
    {tags::GpibPrimaryAddress, "TagGpibPrimaryAddress", kTagLong},
    {tags::GpibSecondaryAddress, "TagGpibSecondaryAddress", kTagLong},
    {tags::Tag1037, "Tag1037", kTagULong},
    {tags::Tag1038, "Tag1038", kTagBool},
    {tags::Tag1039, "Tag1039", kTagLong},
    {tags::Tag103A, "Tag103A", kTagULong},
    {tags::Tag103B, "Tag103B", kTagLong},
    {tags::Tag1048, "Tag1048", kTagLong},
    {tags::PortName, "TagPortName", kTagString},
    {tags::Tag1054, "Tag1054", kTagBool},
    {tags::Deletable, "TagDeletable", kTagBool},
    {tags::Tag1075, "Tag1075", kTagString},
    {tags::Tag1079, "Tag1079", kTagLong},
    {tags::Tag107A, "Tag107A", kTagULong},
    {tags::ModelNumber, "TagModelNumber", kTagULong},
    {tags::PortDescription, "TagPortDescription", kTagString},
    {tags::BaudRate, "TagBaudRate", kTagULong},
    {tags::DataBits, "TagDataBits", kTagULong},
    {tags::Parity, "TagParity", kTagULong},
    {tags::StopBits, "TagStopBits", kTagULong},
    {tags::FlowControl, "TagFlowControl", kTagULong},
    {tags::Is4882Compliant, "TagIs4882Compliant", kTagBool},
    {tags::TcpipDeviceName, "TagTcpipDeviceName", kTagString},
    {tags::TcpipPort, "TagTcpipPort", kTagULong},
    {tags::Static, "TagStatic", kTagBool},
    {tags::Tag400B, "Tag400B", kTagBool},
};

// The entry of `tag`, or null.
constexpr const TagEntry* FindTag(uint32_t tag) {
  for (const TagEntry& entry : kTagTable) {
    if (entry.tag == tag) return &entry;
  }
  return nullptr;
}

// The entry named `name` exactly ("TagResourceName"), or null.
constexpr const TagEntry* FindTagByName(std::string_view name) {
  for (const TagEntry& entry : kTagTable) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

// The word of a type ("bool", "long", "ulong", "double", "guid", "string", "timestamp"), or
// null for another code.
const char* TagTypeWord(int32_t type);
// The type code of such a word; 0 when it names none.
int32_t TagTypeOfWord(std::string_view word);

// Values of tags::InterfaceKind.
enum InterfaceKind : uint32_t {
  kInterfaceKindBackplane = 0,
  kInterfaceKindPxi = 1,
  kInterfaceKindUsb = 2,
  kInterfaceKindGpib = 3,
  kInterfaceKindVxi = 4,  // VXI and GPIB-VXI
  kInterfaceKindSerial = 5,
  kInterfaceKindTcpip = 6,
};

// Values of tags::BackplaneKind.
enum BackplaneKind : uint32_t {
  kBackplaneKindPxi = 1,
  kBackplaneKindVxi = 4,
};

// The words people read for them: "backplane", "PXI", "USB", "GPIB", "VXI", "serial",
// "TCPIP"; and "PXI", "VXI".
CodeWords InterfaceKindWords();
CodeWords BackplaneKindWords();

}  // namespace zu::rules
