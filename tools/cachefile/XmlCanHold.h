// XmlCanHold: whether XML 1.0 can carry a text of the cache file, by the cache layer's rule
// (rsrcidcache/RsrcIdCacheFile.h): no control character other than tab, line feed and
// carriage return, and in UTF-8 no surrogate, U+FFFE or U+FFFF. Other bytes pass: the texts
// are narrow byte strings, not always UTF-8.
//
// Thread-safety: pure functions.
#pragma once

#include <string>

#include "rsrcidcache/RsrcIdentification.h"

namespace cachefile {

bool XmlCanHold(const std::string& text);
bool XmlCanHold(const RsrcIdentification& record);

}  // namespace cachefile
