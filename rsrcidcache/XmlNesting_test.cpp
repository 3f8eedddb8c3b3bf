#include "rsrcidcache/XmlNesting.h"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>

namespace {

namespace pt = boost::property_tree;

std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The element nesting of the tree the XML reader builds (attributes and comments not counted).
size_t TreeDepth(const pt::ptree& tree) {
  size_t deepest = 0;
  for (const auto& child : tree) {
    if (child.first == "<xmlattr>" || child.first == "<xmlcomment>") continue;
    deepest = std::max(deepest, 1 + TreeDepth(child.second));
  }
  return deepest;
}

struct NestingCase {
  const char* label;
  std::string text;
  size_t depth;  // the deepest nesting of elements
};

// Each well-formed case is also read by the XML reader, whose tree must nest exactly as deep
// as the scan counts: the scan follows the reader, not a looser idea of XML.
TEST(XmlNestingTest, CountsOnlyWhatTheReaderTakesForElements) {
  const NestingCase cases[] = {
      {"empty text", "", 0},
      {"declaration only", "<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0},
      {"the cache format",
       "<?xml version=\"1.0\"?><Root><Interfaces><Interface Name=\"GPIB0\">"
       "<Resource Name=\"GPIB0::5::INSTR\"/></Interface></Interfaces>"
       "<Identification><Resource Name=\"A\" Model=\"M\"/></Identification></Root>",
       4},
      {"siblings, self-closing and not", "<a><b/><b></b><b x='1'/><b >t</b ></a>", 2},
      {"start tags inside a comment", "<a><!-- <b><b><b> --></a>", 1},
      {"a comment holding '--' and '>'", "<a><!-- -- > <b> --><b/></a>", 2},
      {"start tags inside CDATA", "<a><![CDATA[<b><b><b>]]></a>", 1},
      {"CDATA holding ']]' and '>'", "<a><![CDATA[]] > <b>]]><b><c/></b></a>", 3},
      {"a processing instruction holding tags", "<a><?pi <b><b> > ?></a>", 1},
      {"'>' and '<' in attribute values", "<a x=\"><b><b>\" y='<b>' z=\"'\"><c/></a>", 2},
      {"'/>' in an attribute value", "<a x=\"/>\"><b/></a>", 2},
      {"a DOCTYPE with a bracketed subset",
       "<!DOCTYPE a [<!ELEMENT a ANY><!ENTITY e \"<b><b>\">]><a><b/></a>", 2},
      {"end tags close", "<a><b></b><b><c></c></b></a>", 3},
      {"text with entities between", "<a>&lt;b&gt; 1 &amp; 2<b>x</b></a>", 2},
  };
  for (const NestingCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.depth > 0) {
      EXPECT_TRUE(XmlNestingExceeds(c.text, c.depth - 1));
    }
    EXPECT_FALSE(XmlNestingExceeds(c.text, c.depth));
    if (c.text.empty()) continue;
    std::istringstream in(c.text);
    pt::ptree tree;
    pt::read_xml(in, tree, 0);
    EXPECT_EQ(TreeDepth(tree), c.depth);
  }
}

// Text the reader refuses may be counted deeper than the reader gets, never shallower: what
// follows a construct that is never closed still counts.
TEST(XmlNestingTest, MalformedTextIsNeverCountedShallowerThanTheReaderGoes) {
  const std::string deep = Repeat("<a>", 100);
  const NestingCase cases[] = {
      {"no end tags", deep, 100},
      {"deep after a comment", "<!-- x -->" + deep, 100},
      {"deep after an unrecognised <! construct", "<!ELEMENT x>" + deep, 100},
      {"deep after a stray end tag", "</a></a>" + deep, 100},
      {"deep after a tag whose '/' is not followed by '>'", "<a/ >" + deep, 101},
      {"deep inside an end tag's stray text", "<a></a x>" + deep, 100},
      {"quotes inside an element name", "<a\"b>" + deep, 101},
      {"quotes inside an element name, single", "<a'b>" + deep + "'>", 101},
  };
  for (const NestingCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(XmlNestingExceeds(c.text, c.depth - 1));
    EXPECT_FALSE(XmlNestingExceeds(c.text, c.depth));
  }
}

TEST(XmlNestingTest, StopsAtTheFirstNulAsTheReaderDoes) {
  const std::string text = std::string("<a>\0", 4) + Repeat("<a>", 100);
  EXPECT_FALSE(XmlNestingExceeds(text, 1));
}

TEST(XmlNestingTest, ScansATextFarDeeperThanAnyStackWithoutRecursion) {
  const std::string text = Repeat("<a>", 1000000) + Repeat("</a>", 1000000);
  EXPECT_TRUE(XmlNestingExceeds(text, 64));
  EXPECT_FALSE(XmlNestingExceeds(text, 1000000));
  // Unclosed constructs at the end are read to the end and no further; an unfinished start
  // tag is already one level deeper.
  for (const char* tail : {"<!--", "<![CDATA[", "<?pi", "<!DOCTYPE a [", "</a"}) {
    EXPECT_FALSE(XmlNestingExceeds(Repeat("<b>", 10) + tail, 10)) << tail;
  }
  for (const char* tail : {"<a x='", "<a", "<"}) {
    EXPECT_TRUE(XmlNestingExceeds(Repeat("<b>", 10) + tail, 10)) << tail;
    EXPECT_FALSE(XmlNestingExceeds(Repeat("<b>", 10) + tail, 11)) << tail;
  }
}

}  // namespace
