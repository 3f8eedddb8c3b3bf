// The copy of a rewrite's new content that LockedFile keeps beside the file, PATH.rewrite,
// while it rewrites the file in place: a rewrite cut short (the writer killed, the power
// gone) leaves the file torn, and readers and the next writer take the content from the copy.
//
// The copy is written as PATH.rewrite.part, synced, renamed to PATH.rewrite and the directory
// synced, so a copy that exists is whole. Only a holder of the file's exclusive lock makes or
// removes one; so a holder of either lock that finds one knows its writer is gone.
//
// Failures throw std::runtime_error ("Failed to write file: <reason>", "Failed to read file:
// <reason>"); a failed Write leaves no copy and no part behind when it can remove them.
//
// Thread-safety: one thread at a time per file, under the file's lock.
#pragma once

#include <sys/types.h>

#include <string>

namespace zuafa::internal {

// PATH + ".rewrite".
std::string RewriteCopyPath(const std::string& file);

// Writes the copy, readable as `mode` says. False (nothing written) when the directory takes
// no new file from this process (no permission, or a read-only file system), which leaves
// the rewrite without a copy.
bool WriteRewriteCopy(const std::string& file, const std::string& content, mode_t mode);

// The copy's content; false when there is none.
bool ReadRewriteCopy(const std::string& file, std::string& content);

// True when a copy is there (or cannot be told absent).
bool RewriteCopyExists(const std::string& file);

// Removes the copy; true when none is left.
bool RemoveRewriteCopy(const std::string& file);

}  // namespace zuafa::internal
