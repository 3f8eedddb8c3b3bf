// Turns a document into the bytes of its file: headers, key lines (split into numbered
// pieces when longer than maxLineLength), blank lines by option 0x10, LF line ends, an
// optional UTF-8 byte-order mark.
//
// What it writes reads back as the same document. Beyond the plain form that takes:
// pieces of a bare value that would lose blanks or quotes are quoted (all but the first,
// whose quote the joined key takes); a bare value that one line would change is written as
// pieces; a key named like a piece of a key written as pieces is itself written as pieces;
// the section "(null)" gets its header unless it is first, holds keys, option 0x08 reads
// them back into it and its first key does not begin like a byte-order mark.
//
// Pure; may throw std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>

#include "config/ini/internal/ProfileModel.h"

namespace profile {

// PROFILE_OK, or PROFILE_E_NO_ROOM_TO_SPLIT when a long value cannot be split (*out is
// then incomplete).
int32_t SerializeDocument(const ProfileDocument& doc, std::string* out);

}  // namespace profile
