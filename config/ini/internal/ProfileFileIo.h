// Loading and saving a document through the system-call table (foundation/os), so tests
// can make any open, write, sync or rename fail.
//
// Descriptors are opened close-on-exec and closed on every path; EINTR is retried.
// Both functions may throw std::bad_alloc (before any file was changed, or after the
// temporary file was removed again).
#pragma once

#include <cstdint>
#include <string>

#include "config/ini/internal/ProfileModel.h"

namespace profile {

int32_t LoadDocument(ProfileDocument& doc, const char* path);
int32_t SaveDocument(ProfileDocument& doc, const char* path);
// ProfileSaveOver's work; `expected` may be null (no check), `renamed` too.
int32_t SaveDocumentOver(ProfileDocument& doc, const char* path, const ProfileFileStamp* expected,
                         int32_t* renamed);

// The temporary file that a safe save of `path` writes first.
std::string TemporaryPathFor(const std::string& path);

}  // namespace profile
