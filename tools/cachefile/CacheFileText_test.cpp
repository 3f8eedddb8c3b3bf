/*
 * Holds the fast cache file code to the cache layer's behaviour by running both on the same input
 * and comparing the results. One test compares the written bytes and reads them back, one feeds
 * texts the fast reader must refuse, and one applies the same edits to both kinds of document. The
 * tables kContents, kOtherTexts and kEdits supply the cases, and SCOPED_TRACE names the failing
 * one. The last test checks that refused edits leave a document unchanged.
 */
#include "tools/cachefile/CacheFileText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/testing/FileContents.h"
#include "foundation/testing/TempDir.h"
#include "rsrcidcache/CacheChanges.h"
#include "tools/cachefile/CacheDocument.h"

namespace {

using InterfaceMap = RsrcIdCacheFile::InterfaceMap;
using IdentificationMap = RsrcIdCacheFile::IdentificationMap;

struct Contents {
  const char* what;
  InterfaceMap interfaces;
  IdentificationMap identifications;
};

// Leaves serial number and firmware blank; the maker alone is enough to keep a record from being
// skipped as empty.
IdentificationMap ManyRecords(size_t count) {
  IdentificationMap records;
  for (size_t i = 0; i < count; ++i) {
    records["GPIB0::" + std::to_string(i) + "::INSTR"] = {"Maker", "M" + std::to_string(i), "", ""};
  }
  return records;
}

// The first two cases both give the XML declaration alone, since interfaces without resources and
// empty records are not written.
const std::vector<Contents> kContents = {
    {"empty", {}, {}},
    {"an interface without resources and an empty record", {{"GPIB0", {}}}, {{"GPIB0::1::INSTR", {}}}},
    {"one listed resource", {{"GPIB0", {"GPIB0::1::INSTR"}}}, {}},
    {"one record", {}, {{"GPIB0::1::INSTR", {"Acme", "X1", "42", "1.0"}}}},
    {"many, in letter-case order",
     {{"usb0", {"USB0::b::INSTR", "usb0::A::INSTR"}}, {"GPIB1", {"GPIB1::2::INSTR"}}, {"GPIB0", {}}},
     ManyRecords(40)},
    {"texts needing escapes",
     {{"A&B", {"A&B::<1>::INSTR", "A&B::'q'::\"x\"::INSTR"}}},
     {{"A&B::<1>::INSTR", {"a<b>c&d", "\"quoted\" 'single'", "tab\tline\nreturn\r", "&amp;"}}}},
    {"texts of spaces only, and with spaces",
     {{"IF", {" ", "   "}}},
     {{" lead", {" ", "  ", "", "a b"}}, {"   ", {"", "", "", " x "}}}},
    {"other bytes kept as they are", {}, {{"ASRL1::INSTR", {"\xC3\xA9\xFF", "\xE2\x82\xAC", "", ""}}}},
    {"only some fields given", {}, {{"R1", {"", "", "", "9"}}, {"R2", {"M", "", "", ""}}}},
};

// What the cache layer's writer leaves for `contents`.
std::string LayerText(const zu::testing::TempDir& dir, const Contents& contents) {
  // The file is named by the position in kContents, layer-0 and so on, so `contents` must be an
  // element of that vector and not a copy. Each case gets a file of its own and starts with
  // nothing in it.
  const std::string path = dir.File(std::string("layer-") + std::to_string(&contents - kContents.data()));
  RsrcIdCacheFile file(path, true);
  for (const auto& [name, resources] : contents.interfaces) file.SetInterfaceResources(name, resources);
  for (const auto& [name, record] : contents.identifications) file.SetIdentification(name, record);
  // Dirty even when empty, so that Save writes: a record set and taken away is not written.
  file.SetIdentification("zz-unsaved", {"x", "", "", ""});
  file.SetIdentification("zz-unsaved", {});
  file.Save();
  return zu::testing::ReadFile(path);
}

TEST(CacheFileText, WritesTheCacheLayersBytesAndReadsThemBack) {
  const zu::testing::TempDir dir;
  for (const Contents& contents : kContents) {
    SCOPED_TRACE(contents.what);
    const std::string text = cachefile::WriteCacheFileText(contents.interfaces, contents.identifications);
    // Compares whole texts, so indentation, attribute order and escapes have to agree, not just
    // the data.
    EXPECT_EQ(text, LayerText(dir, contents));
    const std::string path = dir.Write("file.xml", text);
    const RsrcIdCacheFile layer(path, false);
    InterfaceMap interfaces;
    IdentificationMap identifications;
    // The white space added at the end is like the padding a shorter rewrite can leave behind,
    // which the reader has to accept.
    ASSERT_TRUE(cachefile::ReadCacheFileText(text + " \n ", interfaces, identifications));
    // Compared with what the layer reads and not with `contents`, whose empty entries are lost in
    // writing.
    EXPECT_EQ(interfaces, layer.Interfaces());
    EXPECT_EQ(identifications, layer.Identifications());
  }
}

// Texts of other layouts, or no cache documents at all: the fast reader leaves them to the
// cache layer's reader, so the tools read them as they always have.
const std::vector<std::pair<const char*, std::string>> kOtherTexts = {
    {"blank", ""},
    {"white space", " \n\t "},
    {"not XML", "hello"},
    {"torn", std::string(1, '\0') + "?xml version=\"1.0\"?><Root/>"},
    {"another document element", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Other/>\n"},
    {"written by hand",
     "<Root><Interfaces><Interface Name=\"GPIB0\"><Resource Name=\"GPIB0::1::INSTR\"/></Interface>"
     "</Interfaces><Identification><Resource Name=\"GPIB0::1::INSTR\" Model=\"X\"/></Identification></Root>"},
    {"records out of order",
     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n   <Identification>\n"
     "      <Resource Name=\"B\" Manufacturer=\"m\" Model=\"\" SerialNum=\"\" FirmwareRev=\"\"/>\n"
     "      <Resource Name=\"a\" Manufacturer=\"m\" Model=\"\" SerialNum=\"\" FirmwareRev=\"\"/>\n"
     "   </Identification>\n</Root>\n"},
    {"a name twice in another letter case",
     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n   <Identification>\n"
     "      <Resource Name=\"a\" Manufacturer=\"1\" Model=\"\" SerialNum=\"\" FirmwareRev=\"\"/>\n"
     "      <Resource Name=\"A\" Manufacturer=\"2\" Model=\"\" SerialNum=\"\" FirmwareRev=\"\"/>\n"
     "   </Identification>\n</Root>\n"},
    {"a character XML cannot hold",
     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n   <Identification>\n"
     "      <Resource Name=\"a\" Manufacturer=\"\x01\" Model=\"\" SerialNum=\"\" FirmwareRev=\"\"/>\n"
     "   </Identification>\n</Root>\n"},
    {"a reference the writer does not make",
     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n   <Identification>\n"
     "      <Resource Name=\"a\" Manufacturer=\"&#65;\" Model=\"\" SerialNum=\"\" FirmwareRev=\"\"/>\n"
     "   </Identification>\n</Root>\n"},
    {"characters the writer escapes, unescaped",
     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n   <Identification>\n"
     "      <Resource Name=\"a\" Manufacturer=\">'\" Model=\"\" SerialNum=\"\" FirmwareRev=\"\"/>\n"
     "   </Identification>\n</Root>\n"},
    {"an interface without resources, a record without fields",
     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n   <Interfaces>\n"
     "      <Interface Name=\"GPIB0\">\n      </Interface>\n   </Interfaces>\n   <Identification>\n"
     "      <Resource Name=\"a\" Manufacturer=\"\" Model=\"\" SerialNum=\"\" FirmwareRev=\"\"/>\n"
     "   </Identification>\n</Root>\n"},
    {"the writer's text cut short",
     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n   <Identification>\n"
     "      <Resource Name=\"a\" Manufacturer=\"m\" Model=\"\" SerialNum=\"\" FirmwareRev=\"\"/>\n"},
};

// Each text must be refused by the fast reader, and CacheDocument must then give the maps and
// flags that RsrcIdCacheFile gives for the same file.
TEST(CacheDocument, ReadsOtherTextsAsTheCacheLayerDoes) {
  const zu::testing::TempDir dir;
  for (const auto& [what, text] : kOtherTexts) {
    SCOPED_TRACE(what);
    InterfaceMap interfaces;
    IdentificationMap identifications;
    // The maps are not looked at, as a refusal can leave them partly filled: with the records out
    // of order, B is already in when a is refused.
    EXPECT_FALSE(cachefile::ReadCacheFileText(text, interfaces, identifications));
    const std::string path = dir.Write("other.xml", text);
    const RsrcIdCacheFile layer(path, false);
    // Opened for reading only, like `layer`, which still has the same file open.
    const cachefile::CacheDocument document(path, false);
    EXPECT_EQ(document.Interfaces(), layer.Interfaces());
    EXPECT_EQ(document.Identifications(), layer.Identifications());
    EXPECT_EQ(document.WasUnreadable(), layer.WasUnreadable());
    EXPECT_EQ(document.WasTorn(), layer.WasTorn());
  }
}

// One edit applied to both documents.
struct Edit {
  const char* what;
  void (*apply)(cachefile::CacheDocument&, RsrcIdCacheFile&);
};

// The inner lambda is generic, so one body, written in terms of `d`, is compiled for both document
// types. Commas in a body must stand inside parentheses, as those of a call do, or the
// preprocessor splits the argument. Nothing is captured, so the outer lambda converts to the plain
// function pointer in Edit.
#define ZU_EDIT(what, body) \
  {what, [](cachefile::CacheDocument& a, RsrcIdCacheFile& b) { auto f = [](auto& d) { body; }; f(a); f(b); }}

// Some edits ask for what is already there, so the dirty flag and a Save with nothing to write are
// compared as well.
const std::vector<Edit> kEdits = {
    ZU_EDIT("nothing", (void)d),
    ZU_EDIT("a record replaced", d.SetIdentification("GPIB0::1::INSTR", {"New & <co>", "", "", "2"})),
    ZU_EDIT("a record removed", d.SetIdentification("usb0::A::INSTR", {})),
    ZU_EDIT("the same record again", d.SetIdentification("usb0::A::INSTR", {"Acme", "U", "1", "1"})),
    ZU_EDIT("a resource added, new interface", d.AddInterfaceResource("TCPIP0", "TCPIP0::1.2.3.4::INSTR")),
    ZU_EDIT("a listed resource again", d.AddInterfaceResource("GPIB0", "gpib0::1::instr")),
    ZU_EDIT("names respelt", d.SetInterfaceResources("GPIB0", {"gpib0::1::instr", "GPIB0::2::INSTR"})),
    ZU_EDIT("an interface cleared", d.SetInterfaceResources("USB0", {})),
};

TEST(CacheDocument, EditsAndSavesAsTheCacheLayerDoes) {
  const zu::testing::TempDir dir;
  const Contents base = {"base",
                         {{"GPIB0", {"GPIB0::1::INSTR", "GPIB0::2::INSTR"}}, {"USB0", {"usb0::A::INSTR"}}},
                         {{"GPIB0::1::INSTR", {"Old", "M", "", ""}}, {"usb0::A::INSTR", {"Acme", "U", "1", "1"}}}};
  // Being in the writer's own layout, this text is taken by the fast reader. Any other would be
  // handed to RsrcIdCacheFile, and the test would compare the layer with itself.
  const std::string text = cachefile::WriteCacheFileText(base.interfaces, base.identifications);
  for (const Edit& edit : kEdits) {
    SCOPED_TRACE(edit.what);
    // Both files are written afresh for every edit, so no edit builds on the one before. There are
    // two because each document keeps its file open for writing.
    const std::string oursPath = dir.Write("ours.xml", text);
    const std::string layerPath = dir.Write("layer.xml", text);
    cachefile::CacheDocument ours(oursPath, true);
    RsrcIdCacheFile layer(layerPath, true);
    // The layer keeps no record of earlier entries, so the test copies its maps before the edit
    // for CacheChanges to compare.
    const InterfaceMap interfacesBefore = layer.Interfaces();
    const IdentificationMap identificationsBefore = layer.Identifications();
    edit.apply(ours, layer);
    // Asked before saving, because Save clears the flag.
    EXPECT_EQ(ours.IsDirty(), layer.IsDirty());
    ours.Save();
    layer.Save();
    EXPECT_EQ(zu::testing::ReadFile(oursPath), zu::testing::ReadFile(layerPath));
    // Still complete after Save, which does not reset the remembered entries.
    EXPECT_EQ(ours.Changes(),
              CacheChanges(interfacesBefore, identificationsBefore, layer));
  }
}

TEST(CacheDocument, RefusesWhatXmlCannotHoldChangingNothing) {
  const zu::testing::TempDir dir;
  // The new file is blank, so it lacks the declaration the fast reader needs and the edits below
  // go through general_.
  cachefile::CacheDocument document(dir.File("new.xml"), true);
  // XML 1.0 has no place for this control character, not even as a reference.
  EXPECT_THROW(document.SetIdentification("R", {"\x01", "", "", ""}), std::invalid_argument);
  // These three bytes are U+FFFE in UTF-8, which XML excludes.
  EXPECT_THROW(document.AddInterfaceResource("I", "R\xEF\xBF\xBE"), std::invalid_argument);
  // A surrogate written as UTF-8 bytes. The valid name beside it must not be kept either, which
  // the check for empty interfaces below confirms.
  EXPECT_THROW(document.SetInterfaceResources("I", {"ok", "\xED\xA0\x80"}), std::invalid_argument);
  EXPECT_FALSE(document.IsDirty());
  EXPECT_TRUE(document.Interfaces().empty());
}

}  // namespace
