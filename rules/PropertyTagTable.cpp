#include "rules/PropertyTagTable.h"

namespace zu::rules {

namespace {

constexpr const char* kTypeWords[] = {"bool", "long", "ulong", "double", "guid", "string", "timestamp"};
constexpr int32_t kTypeCount = static_cast<int32_t>(sizeof kTypeWords / sizeof kTypeWords[0]);

constexpr CodeWord kInterfaceKinds[] = {{kInterfaceKindBackplane, "backplane"}, {kInterfaceKindPxi, "PXI"},
                                        {kInterfaceKindUsb, "USB"},             {kInterfaceKindGpib, "GPIB"},
                                        {kInterfaceKindVxi, "VXI"},             {kInterfaceKindSerial, "serial"},
                                        {kInterfaceKindTcpip, "TCPIP"}};
constexpr CodeWord kBackplaneKinds[] = {{kBackplaneKindPxi, "PXI"}, {kBackplaneKindVxi, "VXI"}};

}  // namespace

const char* TagTypeWord(int32_t type) { return type >= 1 && type <= kTypeCount ? kTypeWords[type - 1] : nullptr; }

int32_t TagTypeOfWord(std::string_view word) {
  for (int32_t type = 1; type <= kTypeCount; ++type) {
    if (word == kTypeWords[type - 1]) return type;
  }
  return 0;
}

CodeWords InterfaceKindWords() { return CodeWords::Of(kInterfaceKinds); }
CodeWords BackplaneKindWords() { return CodeWords::Of(kBackplaneKinds); }

}  // namespace zu::rules
