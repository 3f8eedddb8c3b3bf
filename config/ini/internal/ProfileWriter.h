// Turns a document into the bytes of its file: headers, key lines (split into numbered
// pieces when longer than maxLineLength), blank lines by option 0x10, LF line ends, an
// optional UTF-8 byte-order mark.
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
