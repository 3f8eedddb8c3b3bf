#include "protocol/HislipMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace zu::hislip {
namespace {

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Messages as they go on the wire, byte by byte.
struct EncodeCase {
  const char* what;
  MessageType type;
  uint8_t control;
  uint32_t parameter;
  std::string payload;
  std::string wire;
};

const EncodeCase kEncoded[] = {
    {"Initialize with version 1.0, vendor ZU, sub-address hislip0", MessageType::kInitialize, 0,
     InitializeParameter(0x0100, "ZU"), "hislip0",
     std::string("HS\x00\x00\x01\x00ZU\x00\x00\x00\x00\x00\x00\x00\x07hislip0", 23)},
    {"InitializeResponse, overlapped, session 0x1234", MessageType::kInitializeResponse, 1,
     InitializeResponseParameter(0x0100, 0x1234), "",
     std::string("HS\x01\x01\x01\x00\x12\x34\x00\x00\x00\x00\x00\x00\x00\x00", 16)},
    {"DataEnd with the first message id and RMT delivered", MessageType::kDataEnd, kRmtDelivered, kFirstMessageId,
     "*IDN?\n", std::string("HS\x07\x01\xff\xff\xff\x00\x00\x00\x00\x00\x00\x00\x00\x06*IDN?\n", 22)},
    {"AsyncLock request, 1 s, shared key", MessageType::kAsyncLock, kLockRequest, 1000, "k",
     std::string("HS\x04\x01\x00\x00\x03\xe8\x00\x00\x00\x00\x00\x00\x00\x01k", 17)},
    {"AsyncStatusQuery", MessageType::kAsyncStatusQuery, kRmtDelivered, 0xffffff02u, "",
     std::string("HS\x15\x01\xff\xff\xff\x02\x00\x00\x00\x00\x00\x00\x00\x00", 16)},
};

TEST(HislipMessageTest, EncodesTheTableAndDecodesItBack) {
  for (const EncodeCase& c : kEncoded) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> wire = EncodeMessage(c.type, c.control, c.parameter, c.payload.data(), c.payload.size());
    EXPECT_EQ(Bytes(wire), c.wire);
    Header header;
    ASSERT_EQ(DecodeHeader(wire.data(), 1 << 20, &header), DecodeStatus::kOk);
    EXPECT_EQ(header.type, static_cast<uint8_t>(c.type));
    EXPECT_EQ(header.control, c.control);
    EXPECT_EQ(header.parameter, c.parameter);
    EXPECT_EQ(header.payloadLength, c.payload.size());
  }
}

struct DecodeCase {
  const char* what;
  std::string header;
  uint64_t maxPayload;
  DecodeStatus status;
  uint64_t payloadLength;
};

const DecodeCase kDecoded[] = {
    {"at the maximum", std::string("HS\x06\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x04\x00", 16), 1024,
     DecodeStatus::kOk, 1024},
    {"one above the maximum", std::string("HS\x06\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x04\x01", 16), 1024,
     DecodeStatus::kTooLong, 1025},
    {"a length of 2^64 - 1", std::string("HS\x07\x00\x00\x00\x00\x00\xff\xff\xff\xff\xff\xff\xff\xff", 16), 1 << 20,
     DecodeStatus::kTooLong, UINT64_MAX},
    {"a length in the high word only", std::string("HS\x07\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00", 16),
     UINT32_MAX, DecodeStatus::kTooLong, uint64_t{1} << 32},
    {"not HS", std::string("SH\x07\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16), 1024,
     DecodeStatus::kBadPrologue, 0},
    {"lower-case hs", std::string("hs\x07\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16), 1024,
     DecodeStatus::kBadPrologue, 0},
};

TEST(HislipMessageTest, DecodeRefusesWhatIsNotAHeaderOrLongerThanAllowed) {
  for (const DecodeCase& c : kDecoded) {
    SCOPED_TRACE(c.what);
    Header header;
    EXPECT_EQ(DecodeHeader(reinterpret_cast<const uint8_t*>(c.header.data()), c.maxPayload, &header), c.status);
    if (c.status != DecodeStatus::kBadPrologue) {
      EXPECT_EQ(header.payloadLength, c.payloadLength);
    }
  }
}

TEST(HislipMessageTest, InitializeFieldsAndSizesReadBack) {
  const uint32_t parameter = InitializeResponseParameter(0x0101, 0xbeef);
  EXPECT_EQ(HighHalf(parameter), 0x0101);
  EXPECT_EQ(LowHalf(parameter), 0xbeef);
  const std::vector<uint8_t> size = EncodeSize(0x0102030405060708ull);
  EXPECT_EQ(Bytes(size), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  uint64_t back = 0;
  ASSERT_TRUE(DecodeSize(size.data(), size.size(), &back));
  EXPECT_EQ(back, 0x0102030405060708ull);
  EXPECT_FALSE(DecodeSize(size.data(), 7, &back));
  EXPECT_EQ(NextMessageId(0xfffffffeu), 0u);
  EXPECT_EQ(MessageTypeName(7), "DataEnd");
  EXPECT_EQ(MessageTypeName(25), "AsyncLockInfoResponse");
  EXPECT_EQ(MessageTypeName(26), "type 26");
}

}  // namespace
}  // namespace zu::hislip
