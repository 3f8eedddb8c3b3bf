// Simulated instruments: the dialogues of the description answered through viWrite and
// viRead, the SCPI behaviour for what they do not know, and END at the end of each answer.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "simvisa/LibraryFixture.h"

namespace simvisa {
namespace {

using testing::LibraryTest;

// The YAML example of the folder's README, which must stay a description that answers.
std::string ReadmeExample() {
  std::ifstream in(SIMVISA_README);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  size_t start = text.find("```yaml\n");
  size_t end = text.find("```", start + 8);
  if (start == std::string::npos || end == std::string::npos) return "";
  return text.substr(start + 8, end - start - 8);
}

class DialogueTest : public LibraryTest {
 protected:
  ViSession Open(const char* name) {
    ViSession vi = 0;
    EXPECT_EQ(viOpen(rm_, name, 0, 2000, &vi), kSuccess) << name;
    return vi;
  }
  ViStatus Write(ViSession vi, const std::string& text) {
    uint32_t written = 0;
    ViStatus status = viWrite(vi, reinterpret_cast<const ViByte*>(text.data()),
                              static_cast<uint32_t>(text.size()), &written);
    EXPECT_EQ(written, text.size());
    return status;
  }
  std::string ReadOnce(ViSession vi, uint32_t count, ViStatus* status) {
    std::vector<ViByte> buffer(count + 1, 0xAA);
    uint32_t got = 0;
    *status = viRead(vi, buffer.data(), count, &got);
    EXPECT_EQ(buffer[count], 0xAA) << "viRead wrote beyond its count";
    return std::string(buffer.begin(), buffer.begin() + std::min(got, count));
  }
  // Writes text and reads the answer, which must end with END.
  std::string Query(ViSession vi, const std::string& text) {
    EXPECT_EQ(Write(vi, text), kSuccess);
    ViStatus status;
    std::string answer = ReadOnce(vi, 1024, &status);
    EXPECT_EQ(status, kSuccess) << text;
    return answer;
  }
  ViUInt16 Stb(ViSession vi) {
    ViUInt16 stb = 0xFFFF;
    EXPECT_EQ(viReadSTB(vi, &stb), kSuccess);
    return stb;
  }
};

TEST_F(DialogueTest, TheReadmeExampleInstrumentsAnswer) {
  std::string yaml = ReadmeExample();
  ASSERT_FALSE(yaml.empty()) << "no yaml block in " << SIMVISA_README;
  Describe(yaml);
  ViSession dmm = Open("GPIB0::5::INSTR");
  EXPECT_EQ(Query(dmm, "*IDN?\n"), "Quendrix,DMM-7,5011,1.2\n");
  EXPECT_EQ(Query(dmm, "meas:volt:dc?\n"), "+1.234500E+00\n");  // case does not matter
  ASSERT_EQ(Write(dmm, "*RST\n"), kSuccess);                      // a command: no answer
  EXPECT_EQ(Query(dmm, "SYST:ERR?\n"), "0,\"No error\"\n");
  // The identity comes from the described maker, model and serial number.
  ViSession scope = Open("USB0::0x1AB1::0x0588::DS1ZA1234::INSTR");
  EXPECT_EQ(Query(scope, "*IDN?\n"), "Rigolo,DS1054Z,DS1ZA1234,0\n");
}

TEST_F(DialogueTest, AnUnknownMessageQueuesUndefinedHeaderAndGetsNoAnswer) {
  Describe("resources:\n  GPIB0::9::INSTR: {}\n");
  ViSession vi = Open("GPIB0::9::INSTR");
  ASSERT_EQ(viSetAttribute(vi, kAttrTmoValue, 50), kSuccess);
  ASSERT_EQ(Write(vi, "*IDN?\n"), kSuccess);  // no identity described: unknown too
  ASSERT_EQ(Write(vi, "FROB 3\n"), kSuccess);
  ViStatus status;
  EXPECT_EQ(ReadOnce(vi, 100, &status), "");
  EXPECT_EQ(status, kErrorTimeout);
  EXPECT_EQ(Stb(vi), 0x04);  // an error waits
  EXPECT_EQ(Query(vi, "SYST:ERR?\n"), "-113,\"Undefined header\"\n");
  EXPECT_EQ(Query(vi, "SYSTEM:ERROR:NEXT?\n"), "-113,\"Undefined header\"\n");
  EXPECT_EQ(Query(vi, "SYST:ERR?\n"), "0,\"No error\"\n");
  ASSERT_EQ(Write(vi, "BAD\n"), kSuccess);
  ASSERT_EQ(Write(vi, "*CLS\n"), kSuccess);
  EXPECT_EQ(Stb(vi), 0);
}

TEST_F(DialogueTest, EachAnswerEndsWithEndAndTheRestWaitsForTheNextRead) {
  Describe("resources:\n"
           "  USB0::0x1234::0x5678::SN1::INSTR:\n"
           "    dialogues:\n"
           "      - {q: 'A?', r: 'alpha;beta'}\n"
           "      - {q: 'B?', r: 'bravo'}\n");
  ViSession vi = Open("USB0::0x1234::0x5678::SN1::INSTR");
  ASSERT_EQ(viSetAttribute(vi, kAttrTmoValue, 50), kSuccess);
  ASSERT_EQ(Write(vi, "A?\nB?\n"), kSuccess);  // two messages in one write
  EXPECT_EQ(Stb(vi), 0x10);                     // an answer waits
  ViStatus status;
  EXPECT_EQ(ReadOnce(vi, 4, &status), "alph");
  EXPECT_EQ(status, kSuccessMaxCount);
  ASSERT_EQ(viSetAttribute(vi, kAttrTermChar, ';'), kSuccess);
  ASSERT_EQ(viSetAttribute(vi, kAttrTermCharEn, 1), kSuccess);
  EXPECT_EQ(ReadOnce(vi, 100, &status), "a;");
  EXPECT_EQ(status, kSuccessTermChar);
  EXPECT_EQ(ReadOnce(vi, 100, &status), "beta\n");  // END at the answer's end
  EXPECT_EQ(status, kSuccess);
  EXPECT_EQ(ReadOnce(vi, 100, &status), "bravo\n");
  EXPECT_EQ(status, kSuccess);
  EXPECT_EQ(ReadOnce(vi, 100, &status), "");
  EXPECT_EQ(status, kErrorTimeout);

  // With END suppressed, the answers run together until the time-out.
  ASSERT_EQ(viSetAttribute(vi, kAttrTermCharEn, 0), kSuccess);
  ASSERT_EQ(viSetAttribute(vi, kAttrSuppressEndEn, 1), kSuccess);
  ASSERT_EQ(Write(vi, "B?\nB?\n"), kSuccess);
  EXPECT_EQ(ReadOnce(vi, 100, &status), "bravo\nbravo\n");
  EXPECT_EQ(status, kErrorTimeout);
}

TEST_F(DialogueTest, AMessageEndsAtANewlineOrAtEnd) {
  Describe("resources:\n"
           "  VXI0::3::INSTR:\n"
           "    dialogues:\n"
           "      - {q: 'MEAS?', r: '42'}\n");
  ViSession vi = Open("VXI0::3::INSTR");
  ASSERT_EQ(viSetAttribute(vi, kAttrTmoValue, 50), kSuccess);
  // Without END the instrument waits for the rest of the message.
  ASSERT_EQ(viSetAttribute(vi, kAttrSendEndEn, 0), kSuccess);
  ASSERT_EQ(Write(vi, "ME"), kSuccess);
  EXPECT_EQ(Stb(vi), 0);
  ASSERT_EQ(viSetAttribute(vi, kAttrSendEndEn, 1), kSuccess);
  EXPECT_EQ(Query(vi, "AS?"), "42\n");  // END completes "MEAS?"
  EXPECT_EQ(Query(vi, "  MEAS?\r\n"), "42\n");  // blanks and CR are not part of it

  // A device clear drops unread answers and half messages.
  ASSERT_EQ(Write(vi, "MEAS?\n"), kSuccess);
  ASSERT_EQ(viSetAttribute(vi, kAttrSendEndEn, 0), kSuccess);
  ASSERT_EQ(Write(vi, "XX"), kSuccess);
  EXPECT_EQ(viClear(vi), kSuccess);
  ASSERT_EQ(viSetAttribute(vi, kAttrSendEndEn, 1), kSuccess);
  EXPECT_EQ(Stb(vi), 0);
  EXPECT_EQ(Query(vi, "MEAS?"), "42\n");
}

TEST_F(DialogueTest, ASimulatedSerialLineHasNoEndButItsEndModes) {
  Describe("resources:\n"
           "  ASRL4::INSTR:\n"
           "    dialogues:\n"
           "      - {q: 'V?', r: '12.0'}\n");
  ViSession vi = Open("ASRL4::INSTR");
  ASSERT_EQ(viSetAttribute(vi, kAttrTmoValue, 50), kSuccess);
  ASSERT_EQ(viSetAttribute(vi, kAttrAsrlEndOut, kAsrlEndTermChar), kSuccess);
  // END_OUT appends the term char (a newline): the instrument sees a whole message.
  ASSERT_EQ(Write(vi, "V?"), kSuccess);
  ASSERT_EQ(Write(vi, "V?"), kSuccess);
  ViStatus status;
  EXPECT_EQ(ReadOnce(vi, 100, &status), "12.0\n");  // END_IN: the term char is END
  EXPECT_EQ(status, kSuccess);
  ASSERT_EQ(viSetAttribute(vi, kAttrAsrlEndIn, kAsrlEndNone), kSuccess);
  EXPECT_EQ(ReadOnce(vi, 100, &status), "12.0\n");
  EXPECT_EQ(status, kErrorTimeout);
  // Without END_OUT, a message needs its newline.
  ASSERT_EQ(viSetAttribute(vi, kAttrAsrlEndOut, kAsrlEndNone), kSuccess);
  ASSERT_EQ(Write(vi, "V?"), kSuccess);
  EXPECT_EQ(ReadOnce(vi, 100, &status), "");
  EXPECT_EQ(status, kErrorTimeout);
}

TEST_F(DialogueTest, ASessionWithoutAnInstrumentHasNoMessageIo) {
  Describe("resources:\n  PXI0::1::BACKPLANE: {}\n");
  ViSession vi = Open("PXI0::1::BACKPLANE");
  ViByte buffer[8];
  uint32_t n = 7;
  EXPECT_EQ(viRead(vi, buffer, sizeof buffer, &n), kErrorNsupOper);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(viWrite(vi, buffer, 1, &n), kErrorNsupOper);
  EXPECT_EQ(viClear(vi), kErrorNsupOper);
  EXPECT_EQ(viRead(rm_, buffer, sizeof buffer, &n), kErrorNsupOper);  // a resource manager
  EXPECT_EQ(viRead(0xDEAD, buffer, sizeof buffer, &n), kErrorInvObject);
  EXPECT_EQ(viFlush(0xDEAD, kReadBuf), kErrorInvObject);
}

}  // namespace
}  // namespace simvisa
