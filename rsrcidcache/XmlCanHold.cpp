/*
 * Walks a text byte by byte and refuses it at the first forbidden control character or three-byte
 * sequence; a record passes when its four fields do.
 */
#include "rsrcidcache/XmlCanHold.h"

#include <cstddef>

namespace {

bool IsForbiddenControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// The three bytes at `at` encode a surrogate (ED A0..BF xx) or U+FFFE / U+FFFF (EF BF BE/BF).
bool IsForbiddenSequence(const unsigned char* at) {
  const bool continued = (at[2] & 0xC0) == 0x80;
  if (at[0] == 0xED) return at[1] >= 0xA0 && at[1] <= 0xBF && continued;
  // BE and BF are continuation bytes themselves, so `continued` adds nothing here.
  return at[0] == 0xEF && at[1] == 0xBF && (at[2] == 0xBE || at[2] == 0xBF);
}

}  // namespace

bool XmlCanHold(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t length = text.size();
  for (size_t at = 0; at < length; ++at) {
    if (IsForbiddenControl(bytes[at])) return false;
    // The bound keeps the three-byte look inside the text, so a final ED A0 passes.
    if (at + 2 < length && IsForbiddenSequence(bytes + at)) return false;
  }
  return true;
}

bool XmlCanHold(const RsrcIdentification& record) {
  return XmlCanHold(record.manufacturer) && XmlCanHold(record.model) &&
         XmlCanHold(record.serialNum) && XmlCanHold(record.firmwareRev);
}
