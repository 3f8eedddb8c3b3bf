/*
 * Exercises the cache document on real files in a temporary directory: what reading accepts, skips
 * or treats as empty, the exact bytes Save writes, and which edits mark the document dirty. Most
 * tests put content at one path, open a document on it, and compare the maps or the file
 * afterwards. A writing document holds the file's lock until it is destroyed, so tests that read
 * back through a second document close the first in an inner block.
 */
#include "rsrcidcache/RsrcIdCacheFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/os/SystemCalls.h"
#include "foundation/testing/FileContents.h"
#include "foundation/testing/TempDir.h"

namespace {

using zu::dsc::os::RealSystemCalls;
using zu::dsc::os::ScopedSystemCalls;
using zu::dsc::os::SystemCalls;

std::string Slurp(const std::string& path) { return zu::testing::ReadFileOr(path, ""); }

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// a document opens it. Binary mode and truncation make the file exactly `content`, whatever an
// earlier case left there.
void Put(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Finds testdata beside this source file through the path the compiler recorded, so the source
// tree must still be reachable under that path when the test runs.
std::string Fixture(const std::string& name) {
  std::string here = __FILE__;
  return Slurp(here.substr(0, here.rfind('/')) + "/testdata/" + name);
}

std::vector<std::string> Names(const CaseInsensitiveSet& set) {
  return std::vector<std::string>(set.begin(), set.end());
}

class RsrcIdCacheFileTest : public ::testing::Test {
 protected:
  RsrcIdCacheFileTest() : path_(dir_.File("rsrcid.xml")) {}
  // Must stay declared before path_: members are initialised in the order of declaration, and
  // path_ is made from this one.
  zu::testing::TempDir dir_;
  std::string path_;
};

TEST_F(RsrcIdCacheFileTest, ReadsTheFormatMergingNamesThatDifferOnlyInCase) {
  Put(path_, Fixture("maintained-cache.xml"));
  RsrcIdCacheFile document(path_, false);

  const auto& interfaces = document.Interfaces();
  ASSERT_EQ(interfaces.size(), 3u);  // GPIB0 (and gpib0), USB0, ASRL1; the second list unread
  EXPECT_EQ(interfaces.begin()->first, "ASRL1");
  // An interface without resources is kept in memory when read; it is Save that leaves it out.
  EXPECT_TRUE(interfaces.at("ASRL1").empty());
  const auto gpib = interfaces.find("gpib0");
  ASSERT_NE(gpib, interfaces.end());
  EXPECT_EQ(gpib->first, "GPIB0");  // the first form stays
  // Names sort as text and not by number: "GPIB0::22" comes before "GPIB0::5" because '2' is less
  // than '5'.
  EXPECT_EQ(Names(gpib->second),
            (std::vector<std::string>{"GPIB0::22::INSTR", "GPIB0::5::INSTR", "GPIB0::9::INSTR"}));
  EXPECT_EQ(interfaces.count("IGNORED0"), 0u);

  const auto& ids = document.Identifications();
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids.at("gpib0::5::instr"),
            (RsrcIdentification{"Acme & Sons", "DMM <6>", "SN-0042", "1.2.3"}));
  // The later element overwrote every value, empty ones included, under the first key form.
  const auto usb = ids.find("USB0::0x0957::0x1796::MY5600::INSTR");
  ASSERT_NE(usb, ids.end());
  EXPECT_EQ(usb->first, "USB0::0x0957::0x1796::MY5600::INSTR");
  EXPECT_EQ(usb->second, (RsrcIdentification{"", "O-2", "", ""}));
  // A record of four empty strings is held after reading as well, and counts among the three
  // above.
  EXPECT_TRUE(ids.at("TCPIP0::10.0.0.7::inst0::INSTR").IsEmpty());
}

// Each reads as empty; only content that is there and is no cache document says so, for a
// maintainer that must not replace it.
TEST_F(RsrcIdCacheFileTest, UnreadableDocumentsReadAsEmpty) {
  struct Case {
    const char* label;
    std::string content;
    bool unreadable;
  };
  // A declaration alone gives an empty tree, which Parse accepts before it looks for Root. In
  // "interface without Name" the identification is well formed, yet it must vanish too: the
  // missing Name throws, and Parse then clears both maps.
  const Case cases[] = {
      {"missing file", "", false},
      {"empty file", "", false},
      {"blanks only", " \n\t\r\n", false},
      {"not XML", "<Root><Interfaces>", true},
      {"text", "GPIB0::5::INSTR Quendrix\n", true},
      {"declaration only", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", false},
      {"another kind of XML", "<?xml version=\"1.0\"?>\n<Project><Item Name=\"A\"/></Project>\n",
       true},
      {"a root of the format's name, nothing in it", "<Root/>", false},
      {"interface without Name",
       "<Root><Interfaces><Interface><Resource Name=\"A\"/></Interface></Interfaces>"
       "<Identification><Resource Name=\"A\" Model=\"M\"/></Identification></Root>",
       true},
      {"resource without Name",
       "<Root><Identification><Resource Model=\"M\"/></Identification></Root>", true},
  };
  for (const Case& c : cases) {
    // The cases share one path, so the missing file has to be the first of them. Opening creates
    // it empty, which is why its expected content is an empty string.
    if (std::string(c.label) != "missing file") Put(path_, c.content);
    RsrcIdCacheFile document(path_, false);
    EXPECT_TRUE(document.Interfaces().empty()) << c.label;
    EXPECT_TRUE(document.Identifications().empty()) << c.label;
    EXPECT_EQ(document.WasUnreadable(), c.unreadable) << c.label;
    EXPECT_EQ(Slurp(path_), c.content) << c.label;  // reading changes nothing
  }
}

std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A document nested 40,000 deep would overflow the stack of the recursive XML reader; it is
// refused before that reader runs and reads as empty, like any document that is not a cache
// file. A real document with foreign elements inside, 64 levels in all, still reads.
TEST_F(RsrcIdCacheFileTest, DocumentsNestedDeeperThanTheFormatCanBeReadAsEmpty) {
  const std::string cache =
      "<Root><Interfaces><Interface Name=\"GPIB0\"><Resource Name=\"GPIB0::5::INSTR\">";
  const std::string close = "</Resource></Interface></Interfaces></Root>";
  // The opening text has four open elements (Root, Interfaces, Interface, Resource), so 60 more
  // reach 4 + 60 = 64, the deepest nesting still accepted. The first case below adds 61 and makes
  // 65.
  const std::string deepest = cache + Repeat("<x>", 60) + Repeat("</x>", 60) + close;
  Put(path_, deepest);
  {
    RsrcIdCacheFile document(path_, false);
    ASSERT_EQ(document.Interfaces().size(), 1u);
    EXPECT_EQ(Names(document.Interfaces().at("GPIB0")),
              std::vector<std::string>{"GPIB0::5::INSTR"});
  }

  // The unclosed case is not XML in any event, but a recursive reader would go down all its levels
  // before it missed the end tags, so the depth has to be refused on the raw text.
  const std::pair<const char*, std::string> cases[] = {
      {"one level too deep", cache + Repeat("<x>", 61) + Repeat("</x>", 61) + close},
      {"40,000 levels", cache + Repeat("<x>", 40000) + Repeat("</x>", 40000) + close},
      {"100,000 levels, never closed", Repeat("<Root>", 100000)},
  };
  for (const auto& [label, content] : cases) {
    SCOPED_TRACE(label);
    Put(path_, content);
    RsrcIdCacheFile document(path_, false);
    EXPECT_TRUE(document.Interfaces().empty());
    EXPECT_TRUE(document.Identifications().empty());
    EXPECT_TRUE(document.WasUnreadable());
    EXPECT_EQ(Slurp(path_), content);  // reading changes nothing
  }
}

TEST_F(RsrcIdCacheFileTest, SaveWritesOnlyTheFormatInMapOrder) {
  Put(path_, Fixture("maintained-cache.xml"));
  {
    RsrcIdCacheFile document(path_, true);
    // The fixture's ASRL1 has no resources and would not be written; this one brings it into the
    // output.
    document.AddInterfaceResource("ASRL1", "ASRL1::INSTR");
    document.SetIdentification("TCPIP0::10.0.0.7::inst0::INSTR", RsrcIdentification{});
    // Emptying the record removes only the identification. The resource stays listed under its
    // interface, since the two maps are independent, and so USB0 still appears below.
    document.SetIdentification("USB0::0x0957::0x1796::MY5600::INSTR", RsrcIdentification{});
    document.Save();
  }
  // Compared byte for byte: three blanks per level, escaped markup characters, attributes in the
  // order Serialise puts them, and nothing after the last line.
  EXPECT_EQ(Slurp(path_),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<Root>\n"
            "   <Interfaces>\n"
            "      <Interface Name=\"ASRL1\">\n"
            "         <Resource Name=\"ASRL1::INSTR\"/>\n"
            "      </Interface>\n"
            "      <Interface Name=\"GPIB0\">\n"
            "         <Resource Name=\"GPIB0::22::INSTR\"/>\n"
            "         <Resource Name=\"GPIB0::5::INSTR\"/>\n"
            "         <Resource Name=\"GPIB0::9::INSTR\"/>\n"
            "      </Interface>\n"
            "      <Interface Name=\"USB0\">\n"
            "         <Resource Name=\"USB0::0x0957::0x1796::MY5600::INSTR\"/>\n"
            "      </Interface>\n"
            "   </Interfaces>\n"
            "   <Identification>\n"
            "      <Resource Name=\"GPIB0::5::INSTR\" Manufacturer=\"Acme &amp; Sons\" "
            "Model=\"DMM &lt;6&gt;\" SerialNum=\"SN-0042\" FirmwareRev=\"1.2.3\"/>\n"
            "   </Identification>\n"
            "</Root>\n");
  RsrcIdCacheFile reread(path_, false);
  EXPECT_EQ(reread.Identifications().at("GPIB0::5::INSTR").model, "DMM <6>");
}

TEST_F(RsrcIdCacheFileTest, IdentificationsAloneAndNothingAtAll) {
  {
    RsrcIdCacheFile document(path_, true);
    document.SetInterfaceResources("GPIB0", {});  // an interface with no resources: not written
    // One value that is not empty is enough to keep a record, and its empty values are then
    // written as empty attributes.
    document.SetIdentification("A", RsrcIdentification{"M", "", "", ""});
    document.Save();
  }
  EXPECT_EQ(Slurp(path_),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n   <Identification>\n"
            "      <Resource Name=\"A\" Manufacturer=\"M\" Model=\"\" SerialNum=\"\" "
            "FirmwareRev=\"\"/>\n   </Identification>\n</Root>\n");
  {
    RsrcIdCacheFile document(path_, true);
    // Finds the record held as "A", since names match in any letter case, and blanks it. Save then
    // skips it.
    document.SetIdentification("a", RsrcIdentification{});
    document.Save();
  }
  // With nothing to write, no element is ever added to the tree, so not even Root appears. Such a
  // file reads as an empty document and not as an unreadable one.
  EXPECT_EQ(Slurp(path_), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
}

TEST_F(RsrcIdCacheFileTest, ModificationsMarkTheDocumentDirtyOnlyWhenSomethingChanges) {
  Put(path_, Fixture("maintained-cache.xml"));
  RsrcIdCacheFile document(path_, true);
  // A copy, not a reference: the steps below alter the document's own set, and the first step
  // would otherwise compare that set with itself.
  const CaseInsensitiveSet gpib = document.Interfaces().at("GPIB0");
  const RsrcIdentification acme{"Acme & Sons", "DMM <6>", "SN-0042", "1.2.3"};
  struct Step {
    const char* label;
    // A plain function pointer takes only lambdas without captures, so the set and the record are
    // handed over as arguments.
    void (*apply)(RsrcIdCacheFile&, const CaseInsensitiveSet&, const RsrcIdentification&);
    bool dirties;
  };
  // The steps run in turn on one document, so their order matters: "same set" and "equal record"
  // must come before the steps that change that set and that record. The last step dirties the
  // document although Save writes nothing for an empty record.
  const Step steps[] = {
      {"same set", [](auto& d, auto& g, auto&) { d.SetInterfaceResources("gpib0", g); }, false},
      {"set differing in case only",
       [](auto& d, auto&, auto&) {
         d.SetInterfaceResources("GPIB0",
                                 {"gpib0::22::instr", "GPIB0::5::INSTR", "GPIB0::9::INSTR"});
       },
       true},
      {"listed resource",
       [](auto& d, auto&, auto&) {
         d.AddInterfaceResource("USB0", "usb0::0x0957::0x1796::my5600::instr");
       },
       false},
      {"new interface",
       [](auto& d, auto&, auto&) { d.AddInterfaceResource("VXI0", "VXI0::1::INSTR"); }, true},
      {"equal record", [](auto& d, auto&, auto& a) { d.SetIdentification("GPIB0::5::INSTR", a); },
       false},
      {"case of one field",
       [](auto& d, auto&, auto& a) {
         RsrcIdentification upper = a;
         upper.manufacturer = "ACME & SONS";
         d.SetIdentification("gpib0::5::instr", upper);
       },
       true},
      {"new name", [](auto& d, auto&, auto&) { d.SetIdentification("NEW", {}); }, true},
  };
  for (const Step& step : steps) {
    // Clears the mark left by the step before, so that each step is judged alone. When nothing is
    // dirty this does nothing.
    document.Save();
    ASSERT_FALSE(document.IsDirty());
    step.apply(document, gpib, acme);
    EXPECT_EQ(document.IsDirty(), step.dirties) << step.label;
  }
  // Replacing the set took over the new spelling, whereas an insert would have kept the old one.
  EXPECT_EQ(document.Interfaces().at("GPIB0").begin()->c_str(), std::string("gpib0::22::instr"));
  EXPECT_EQ(document.Identifications().at("GPIB0::5::INSTR").manufacturer, "ACME & SONS");
}

// XML 1.0 has no way to write a NUL or most other control characters, not even as a character
// reference. A document that carries one anyway (an older writer let them through) keeps its
// other elements; only the elements with such a text are skipped.
TEST_F(RsrcIdCacheFileTest, ElementsWithTextsXmlCannotHoldAreSkippedWhenReading) {
  // The bytes ED A0 80 decode to U+D800, a surrogate, which is no character even though the
  // pattern looks like UTF-8.
  const std::pair<const char*, std::string> cases[] = {
      {"NUL reference in a resource name", "GPIB0::7&#0;::INSTR"},
      {"NUL reference, hexadecimal", "GPIB0::7&#x0;::INSTR"},
      {"other control by reference", "GPIB0::7&#x1b;::INSTR"},
      {"raw control character", std::string("GPIB0::7\x01::INSTR")},
      {"noncharacter U+FFFE", "GPIB0::7&#xFFFE;::INSTR"},
      {"surrogate written as UTF-8", "GPIB0::7\xED\xA0\x80::INSTR"},
  };
  for (const auto& [label, bad] : cases) {
    SCOPED_TRACE(label);
    // Puts the bad text in each place where a text is held: a listed resource, an interface, an
    // identification value and an identified name. Every one has a good neighbour that must
    // survive.
    Put(path_, "<Root><Interfaces>"
               "<Interface Name=\"GPIB0\"><Resource Name=\"GPIB0::5::INSTR\"/>"
               "<Resource Name=\"" + bad + "\"/></Interface>"
               "<Interface Name=\"" + bad + "\"><Resource Name=\"X\"/></Interface>"
               "</Interfaces><Identification>"
               "<Resource Name=\"GPIB0::5::INSTR\" Manufacturer=\"Acme\" Model=\"M1\"/>"
               "<Resource Name=\"GPIB0::5::INSTR\" Manufacturer=\"" + bad + "\"/>"
               "<Resource Name=\"" + bad + "\" Model=\"M2\"/>"
               "</Identification></Root>");
    RsrcIdCacheFile document(path_, false);
    // The interface with the bad name goes together with its resource "X", although that name is
    // fine.
    ASSERT_EQ(document.Interfaces().size(), 1u);
    EXPECT_EQ(Names(document.Interfaces().at("GPIB0")),
              std::vector<std::string>{"GPIB0::5::INSTR"});
    ASSERT_EQ(document.Identifications().size(), 1u);
    const RsrcIdentification& kept = document.Identifications().at("GPIB0::5::INSTR");
    EXPECT_EQ(kept.manufacturer, "Acme");  // the later, unwritable element did not overwrite
    EXPECT_EQ(kept.model, "M1");
  }
}

// Save must never write what readers reject: the modifications refuse such texts up front and
// change nothing, while texts XML can hold, odd ones included, are written and read back.
TEST_F(RsrcIdCacheFileTest, ModificationsRefuseTextsXmlCannotHold) {
  // The explicit length 3 keeps the NUL and the B, which a plain literal would lose. The last two
  // are U+FFFF and U+DFFF written as UTF-8.
  const std::string unwritable[] = {std::string("A\0B", 3), "A\x01", "\x1f", "A\x0b",
                                    "A\xEF\xBF\xBF", "A\xED\xBF\xBF"};
  const RsrcIdentification odd{"Tab\there", "Line\nfeed\r\n", "\xC2\xB5-\x7F", "<&'\">"};
  {
    RsrcIdCacheFile document(path_, true);
    document.AddInterfaceResource("GPIB0", "GPIB0::5::INSTR");
    document.SetIdentification("GPIB0::5::INSTR", odd);
    // Leaves the document clean, so that the check for dirtiness after each refusal means
    // something.
    document.Save();
    for (const std::string& text : unwritable) {
      SCOPED_TRACE(::testing::PrintToString(text));
      // Each entry puts the bad text into one argument and keeps the others valid, so no argument
      // can go unchecked behind another's refusal.
      const std::vector<std::pair<const char*, std::function<void()>>> modifications = {
          {"set interface name", [&] { document.SetInterfaceResources(text, {"R"}); }},
          {"set resource name", [&] { document.SetInterfaceResources("GPIB0", {"R", text}); }},
          {"add interface name", [&] { document.AddInterfaceResource(text, "R"); }},
          {"add resource name", [&] { document.AddInterfaceResource("GPIB0", text); }},
          {"identified name", [&] { document.SetIdentification(text, {"M", "", "", ""}); }},
          {"manufacturer", [&] { document.SetIdentification("R", {text, "", "", ""}); }},
          {"model", [&] { document.SetIdentification("R", {"", text, "", ""}); }},
          {"serial number", [&] { document.SetIdentification("R", {"", "", text, ""}); }},
          {"firmware", [&] { document.SetIdentification("GPIB0::5::INSTR", {"", "", "", text}); }},
      };
      for (const auto& [label, modify] : modifications) {
        try {
          modify();
          ADD_FAILURE() << label << ": no exception";
        } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), "Character not allowed in XML") << label;
        }
        EXPECT_FALSE(document.IsDirty()) << label;
      }
    }
    // The dirty mark alone would not show an interface or a record created before the refusal; the
    // counts do.
    EXPECT_EQ(document.Interfaces().size(), 1u);
    EXPECT_EQ(document.Identifications().size(), 1u);
  }
  RsrcIdCacheFile reader(path_, false);
  EXPECT_EQ(Names(reader.Interfaces().at("GPIB0")), std::vector<std::string>{"GPIB0::5::INSTR"});
  EXPECT_TRUE(reader.Identifications().at("GPIB0::5::INSTR") == odd);
}

int writes = 0;
// Calls the system's write directly, so the data still reaches the file while the calls are
// counted.
ssize_t CountingWrite(int fd, const void* data, size_t count) {
  ++writes;
  return ::write(fd, data, count);
}

TEST_F(RsrcIdCacheFileTest, SecondSaveWritesNothingAndReadOnlyDocumentsRefuse) {
  {
    RsrcIdCacheFile document(path_, true);
    document.AddInterfaceResource("GPIB0", "GPIB0::1::INSTR");
    // Starts from the real calls, so that write is the only one replaced.
    SystemCalls calls = RealSystemCalls();
    calls.write = CountingWrite;
    ScopedSystemCalls scope(calls);
    writes = 0;
    document.Save();
    const int first = writes;
    // How many writes one rewrite takes is left to the locked file, so only the lower bound is
    // fixed.
    EXPECT_GE(first, 1);
    document.Save();
    // The first Save cleared the dirty mark, and the second returns before it touches the file.
    EXPECT_EQ(writes, first);
  }
  const std::string saved = Slurp(path_);
  RsrcIdCacheFile reader(path_, false);
  EXPECT_EQ(Names(reader.Interfaces().at("GPIB0")), std::vector<std::string>{"GPIB0::1::INSTR"});
  try {
    // Nothing was changed here, yet it must throw: Save checks the right to write before it asks
    // whether anything is dirty.
    reader.Save();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "File not opened for write");
  }
  EXPECT_EQ(Slurp(path_), saved);
}

}  // namespace
