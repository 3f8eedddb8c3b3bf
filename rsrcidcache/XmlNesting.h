// XmlNestingExceeds: whether an XML text nests elements deeper than a limit, found by one
// pass over its bytes with no recursion. The XML reader (Boost.PropertyTree's) descends one
// call per open element, so a document nested tens of thousands deep would overflow the stack
// of the thread reading it; this scan lets the reader refuse such a text first.
//
// The scan follows the reader's own rules for what opens and closes an element: a start tag
// is one level deeper than its parent (also when it ends "/>", which closes it at once); an
// end tag closes one; comments, CDATA sections, processing
// instructions, the XML declaration, DOCTYPE (with its bracketed subset) and other "<!"
// constructs open none, and a quoted attribute value may hold '>' or '<'. Text ends at a NUL,
// as the reader's buffer does. Where the text is not well-formed the scan may count more
// levels than the reader would reach, never fewer.
//
// Thread-safety: a pure function.
#pragma once

#include <cstddef>
#include <string>

bool XmlNestingExceeds(const std::string& text, size_t limit);
