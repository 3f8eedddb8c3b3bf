/*
 * Runs UpdateCacheFile on real files in a temporary directory and checks the returned lines, the
 * document read back from disk, and whether the file was touched at all. Small helpers build the
 * pass reports by hand, so no VISA library is needed. The main test is a chain of passes on one
 * file, where each step starts from the cache file and the recorded names that the step before
 * left behind.
 */
#include "tools/identify/CacheUpdate.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/testing/FileContents.h"
#include "foundation/testing/TempDir.h"
#include "rsrcidcache/RsrcIdCacheFile.h"

namespace identify {
namespace {

using zu::testing::ReadFile;
using zu::testing::WriteFile;

// `answered` follows from the answer, as in a real pass: a report made without one stands for a
// resource that gave no identification.
ResourceReport Resource(const std::string& name, Presence presence, RsrcIdentification answer = {}) {
  ResourceReport report;
  report.name = name;
  report.interfaceName = InterfaceOf(name);
  report.presence = presence;
  report.answered = !answer.IsEmpty();
  report.identification = answer;
  return report;
}

PassReport Pass(std::vector<ResourceReport> resources) {
  PassReport pass;
  pass.resources = std::move(resources);
  return pass;
}

// Reads the file anew and prints it as text to compare: a line such as "GPIB0: GPIB0::22::INSTR"
// for each interface, then one such as "GPIB0::22::INSTR = Typed|By hand||" for each
// identification, where empty fields stay visible between the bars.
std::string Show(const std::string& path) {
  const RsrcIdCacheFile document(path, false);
  std::string text;
  for (const auto& [name, resources] : document.Interfaces()) {
    text += name + ":";
    for (const std::string& resource : resources) text += " " + resource;
    text += "\n";
  }
  for (const auto& [name, record] : document.Identifications()) {
    text += name + " = " + record.manufacturer + "|" + record.model + "|" + record.serialNum + "|" +
            record.firmwareRev + "\n";
  }
  return text;
}

// Shows a rewrite even when the content comes out the same: a file replaced by another normally
// has a new inode, and one written in place a new modification time.
struct FileStamp {
  ino_t inode;
  timespec modified;
};

FileStamp Stamp(const std::string& path) {
  struct stat info {};
  // EXPECT does not stop the test, so after a failed stat the zeroed `info` is returned.
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {info.st_ino, info.st_mtim};
}

bool SameStamp(const FileStamp& a, const FileStamp& b) {
  return a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec;
}

class CacheUpdateTest : public ::testing::Test {
 protected:
  // Both paths are made from dir_, which therefore has to be declared before them: members are
  // initialised in the order of their declaration.
  CacheUpdateTest() : path_(dir_.File("rsrcid.xml")), recorded_(dir_.File("rsrcid.xml.identified")) {}

  zu::testing::TempDir dir_;
  const std::string path_;
  const std::string recorded_;
};

// The first two differ only in the serial number, so an answer stored under the wrong resource
// shows up as S1 in place of S2.
const RsrcIdentification kDmm{"Quendrix", "QX-1", "S1", "1.0"};
const RsrcIdentification kOther{"Quendrix", "QX-1", "S2", "1.0"};
const RsrcIdentification kTyped{"Typed", "By hand", "", ""};

// A series of passes on one file, each with the lines it must print and the file after it.
TEST_F(CacheUpdateTest, PassesChangeOnlyWhatTheyFoundAndWhatTheyRecorded) {
  // Entered by hand: one name the library never lists, one it does.
  WriteFile(path_,
            "<Root><Interfaces><Interface Name=\"GPIB0\"><Resource Name=\"GPIB0::22::INSTR\"/>"
            "<Resource Name=\"GPIB0::7::INSTR\"/></Interface></Interfaces><Identification>"
            "<Resource Name=\"GPIB0::22::INSTR\" Manufacturer=\"Typed\" Model=\"By hand\"/>"
            "<Resource Name=\"GPIB0::7::INSTR\" Manufacturer=\"Typed\" Model=\"By hand\"/>"
            "</Identification></Root>");
  // This line has to survive every step, since no pass lists the name. It stands before
  // GPIB0::5::INSTR in the expected texts because names sort by character, and '2' comes before
  // '5'.
  const std::string handEntries = "GPIB0::22::INSTR = Typed|By hand||\n";
  // `file` is the text Show must give afterwards. It stays empty for a step without changes, where
  // the raw bytes are compared instead.
  struct Step {
    const char* label;
    PassReport pass;
    std::vector<std::string> changes;
    std::string file;
  };
  // The steps depend on their order. In the first, GPIB0::7::INSTR is present without an answer,
  // so its typed record stays and no line appears, and the absent socket was never in the file, so
  // it gives no line either. In the third, GPIB0::5::INSTR is unknown and keeps its entry and its
  // recorded mark; that mark is why the empty rack of the last step can remove it.
  const Step steps[] = {
      {"first pass",
       Pass({Resource("GPIB0::5::INSTR", Presence::kPresent, kDmm), Resource("GPIB0::7::INSTR", Presence::kPresent),
             Resource("ASRL5::INSTR", Presence::kPresent, kOther), Resource("TCPIP0::1.2.3.4::5::SOCKET", Presence::kAbsent),
             Resource("PXI0::1::BACKPLANE", Presence::kPresent)}),
       {"added ASRL5::INSTR to ASRL5", "added GPIB0::5::INSTR to GPIB0", "added PXI0::1::BACKPLANE to PXI0",
        "identified ASRL5::INSTR", "identified GPIB0::5::INSTR"},
       "ASRL5: ASRL5::INSTR\nGPIB0: GPIB0::22::INSTR GPIB0::5::INSTR GPIB0::7::INSTR\nPXI0: PXI0::1::BACKPLANE\n"
       "ASRL5::INSTR = Quendrix|QX-1|S2|1.0\n" + handEntries + "GPIB0::5::INSTR = Quendrix|QX-1|S1|1.0\n"
       "GPIB0::7::INSTR = Typed|By hand||\n"},
      {"the same rack again", Pass({Resource("GPIB0::5::INSTR", Presence::kPresent, kDmm),
                                    Resource("GPIB0::7::INSTR", Presence::kPresent),
                                    Resource("ASRL5::INSTR", Presence::kPresent, kOther),
                                    Resource("TCPIP0::1.2.3.4::5::SOCKET", Presence::kAbsent),
                                    Resource("PXI0::1::BACKPLANE", Presence::kPresent)}),
       {}, ""},
      // The serial port's tty is gone (no longer listed), the meter did not get its turn,
      // the socket's instrument came up, and the hand-typed one now answers.
      {"unplugged, unknown, plugged",
       Pass({Resource("GPIB0::5::INSTR", Presence::kUnknown), Resource("GPIB0::7::INSTR", Presence::kPresent, kOther),
             Resource("TCPIP0::1.2.3.4::5::SOCKET", Presence::kPresent, kDmm),
             Resource("PXI0::1::BACKPLANE", Presence::kPresent)}),
       {"removed ASRL5::INSTR from ASRL5", "added TCPIP0::1.2.3.4::5::SOCKET to TCPIP0",
        "removed the identification of ASRL5::INSTR", "updated the identification of GPIB0::7::INSTR",
        "identified TCPIP0::1.2.3.4::5::SOCKET"},
       "GPIB0: GPIB0::22::INSTR GPIB0::5::INSTR GPIB0::7::INSTR\nPXI0: PXI0::1::BACKPLANE\n"
       "TCPIP0: TCPIP0::1.2.3.4::5::SOCKET\n" + handEntries + "GPIB0::5::INSTR = Quendrix|QX-1|S1|1.0\n"
       "GPIB0::7::INSTR = Quendrix|QX-1|S2|1.0\nTCPIP0::1.2.3.4::5::SOCKET = Quendrix|QX-1|S1|1.0\n"},
      // Nothing listed at all: what this run recorded goes, the hand entry stays.
      {"an empty rack", Pass({}),
       {"removed GPIB0::5::INSTR from GPIB0", "removed GPIB0::7::INSTR from GPIB0", "removed PXI0::1::BACKPLANE from PXI0",
        "removed TCPIP0::1.2.3.4::5::SOCKET from TCPIP0", "removed the identification of GPIB0::5::INSTR",
        "removed the identification of GPIB0::7::INSTR", "removed the identification of TCPIP0::1.2.3.4::5::SOCKET"},
       "GPIB0: GPIB0::22::INSTR\n" + handEntries},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    // Taken before the update, so that a step without changes can be held against it.
    const FileStamp before = Stamp(path_);
    const std::string content = ReadFile(path_);
    // Each pass as a run of its own: what an earlier one listed comes from the file beside.
    const CacheUpdateResult result = UpdateCacheFile(path_, step.pass, recorded_);
    EXPECT_EQ(result.changes, step.changes);
    EXPECT_EQ(result.recordedFailure, "");
    // Equal content alone would not prove that nothing was written, so the stamp is compared too.
    if (step.changes.empty()) {
      EXPECT_TRUE(SameStamp(before, Stamp(path_))) << "an unchanged rack rewrote the file";
      EXPECT_EQ(ReadFile(path_), content);
    } else {
      EXPECT_EQ(Show(path_), step.file);
    }
  }
}

// The refusal has to come before anything is written: neither the cache file nor the list of
// recorded names may change, although the pass holds a present resource with a full answer.
TEST_F(CacheUpdateTest, AFileThatIsNoCacheDocumentIsLeftAsItWas) {
  const std::string notXml = "GPIB0::5::INSTR Quendrix QX-1\n<Root>";
  WriteFile(path_, notXml);
  const FileStamp before = Stamp(path_);
  EXPECT_THROW(UpdateCacheFile(path_, Pass({Resource("GPIB0::5::INSTR", Presence::kPresent, kDmm)}), recorded_),
               NotACacheFile);
  // A list of recorded names created here would claim a resource that never reached the cache
  // file.
  EXPECT_FALSE(zu::testing::FileExists(recorded_));
  EXPECT_EQ(ReadFile(path_), notXml);
  EXPECT_TRUE(SameStamp(before, Stamp(path_)));
}

}  // namespace
}  // namespace identify
