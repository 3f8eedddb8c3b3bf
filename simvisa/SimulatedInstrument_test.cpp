// The simulated instrument's message handling, directly: what it answers, what it queues as
// errors, and the limits that keep a careless controller from growing it without bound.
#include "simvisa/SimulatedInstrument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace simvisa {
namespace {

void Send(SimulatedInstrument* i, const std::string& text, bool end = true) {
  i->Receive(reinterpret_cast<const uint8_t*>(text.data()), text.size(), end);
}

std::vector<std::string> Answers(SimulatedInstrument* i) {
  std::vector<std::string> all(i->output().begin(), i->output().end());
  i->output().clear();
  return all;
}

TEST(SimulatedInstrumentTest, DialoguesWinOverTheBuiltInsAndCommandsGetNoAnswer) {
  SimulatedInstrument i({{"*IDN?", "Own,Id,1,2", true}, {"*RST", "", false},
                         {"  Volt?  ", "5", true}},
                        "Maker,Model,0,0");
  Send(&i, "*idn?\n*RST\nVOLT?\n");
  EXPECT_EQ(Answers(&i), (std::vector<std::string>{"Own,Id,1,2\n", "5\n"}));
  EXPECT_EQ(i.StatusByte(), 0);
}

TEST(SimulatedInstrumentTest, ErrorsQueueInOrderAndOverflowAsScpiSays) {
  SimulatedInstrument i({}, "");
  for (int n = 0; n < 20; ++n) Send(&i, "NOPE\n");
  EXPECT_EQ(i.StatusByte(), 0x04);
  std::vector<std::string> errors;
  for (int n = 0; n < 17; ++n) {
    Send(&i, "SYST:ERR?\n");
    errors.push_back(Answers(&i).at(0));
  }
  ASSERT_EQ(errors.size(), 17u);
  EXPECT_EQ(errors[0], "-113,\"Undefined header\"\n");
  EXPECT_EQ(errors[14], "-113,\"Undefined header\"\n");
  EXPECT_EQ(errors[15], "-350,\"Queue overflow\"\n");  // the last slot tells of the loss
  EXPECT_EQ(errors[16], "0,\"No error\"\n");
}

TEST(SimulatedInstrumentTest, UnendedInputAndUnreadAnswersAreBounded) {
  SimulatedInstrument i({{"Q?", "a", true}}, "");
  Send(&i, std::string(100 * 1024, 'x'), false);  // no newline, no END yet
  Send(&i, std::string(100 * 1024, 'x') + "Q?");  // the same message: all of it dropped
  Send(&i, "SYST:ERR?\n");
  EXPECT_EQ(Answers(&i), (std::vector<std::string>{"-223,\"Too much data\"\n"}));
  for (int n = 0; n < 100; ++n) Send(&i, "Q?\n");  // never read
  EXPECT_EQ(i.output().size(), 64u);
  i.Clear();
  EXPECT_EQ(i.StatusByte(), 0x04);  // the overflow error stays after a device clear
  Send(&i, "*CLS\n");
  EXPECT_EQ(i.StatusByte(), 0);
}

}  // namespace
}  // namespace simvisa
