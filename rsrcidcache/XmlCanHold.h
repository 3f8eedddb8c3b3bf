// XmlCanHold: whether XML 1.0 can carry a text of the cache file, the one rule by which the
// cache layer's reader skips elements, its modifications refuse texts (RsrcIdCacheFile.h) and
// the tools' fast reader and editor of the file do the same (tools/cachefile/).
//
// XML 1.0 cannot carry, not even as character references: control characters other than tab,
// line feed and carriage return, and in UTF-8 the surrogates (ED A0..BF xx), U+FFFE and U+FFFF
// (EF BF BE/BF). A NUL would even end the reader's buffer and make the whole file unreadable.
// Other bytes pass as they are: the texts are narrow byte strings, not always UTF-8.
//
// Thread-safety: pure functions.
#pragma once

#include <string>

#include "rsrcidcache/RsrcIdentification.h"

bool XmlCanHold(const std::string& text);
// All four texts of the record.
bool XmlCanHold(const RsrcIdentification& record);
