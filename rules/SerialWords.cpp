#include "rules/SerialWords.h"

namespace zu::rules {

namespace {

constexpr CodeWord kParity[] = {{0, "none"}, {1, "odd"}, {2, "even"}, {3, "mark"}, {4, "space"}};
constexpr CodeWord kStopBits[] = {{10, "1"}, {15, "1.5"}, {20, "2"}};
constexpr CodeWord kFlowControl[] = {{0, "none"}, {1, "xon"}, {2, "rts"}, {4, "dtr"}};

}  // namespace

CodeWords ParityWords() { return CodeWords::Of(kParity); }
CodeWords StopBitsWords() { return CodeWords::Of(kStopBits); }
CodeWords FlowControlWords() { return CodeWords::Of(kFlowControl); }

}  // namespace zu::rules
