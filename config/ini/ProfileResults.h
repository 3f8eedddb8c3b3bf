// Result codes and option bits of the INI engine (ProfileDocument.h).
//
// Negative results are errors, 0 means "not found" or "empty" (for loading and saving:
// done), 1 means done. The numbers are shared with the configuration store, which maps
// them further, so they never change.
#pragma once

#include <stdint.h>

constexpr int32_t PROFILE_OK = 0;
constexpr int32_t PROFILE_DONE = 1;
// A value cannot be split into lines because maxLineLength leaves no room for it.
constexpr int32_t PROFILE_E_NO_ROOM_TO_SPLIT = -2;
// The file starts with a UTF-16 or UTF-32 byte-order mark; nothing was parsed.
constexpr int32_t PROFILE_E_WIDE_TEXT = -3;
// A setter got an empty section or key name, or a name or unescaped value that the file
// format cannot hold (see ProfileSetText).
constexpr int32_t PROFILE_E_BAD_NAME = -6;
// Out of memory.
constexpr int32_t PROFILE_E_NO_MEMORY = -12;
// The target cannot be created or written (access refused, or the temporary file is in
// use), its owner or mode cannot be carried over, or the rename failed.
constexpr int32_t PROFILE_E_ACCESS = -13;
// ProfileSaveOver: the file at the path is no longer the one the caller expected (another
// program replaced or changed it); nothing was written over it.
constexpr int32_t PROFILE_E_CHANGED_MEANWHILE = -16;
// Null or empty path, null argument, or (loading) no file at the path.
constexpr int32_t PROFILE_E_INVALID = -22;
// A write, flush or sync failed.
constexpr int32_t PROFILE_E_WRITE = -28;
// The file exists but cannot be opened for reading (or is not a regular file).
constexpr int32_t PROFILE_E_OPEN_READ = -5001;
constexpr int32_t PROFILE_E_READ = -5002;
// The output file cannot be opened for writing for a reason other than access.
constexpr int32_t PROFILE_E_OPEN_WRITE = -5004;
// Not a signed 32-bit number; also a break character of 128 or more.
constexpr int32_t PROFILE_E_NOT_INT = -5021;
constexpr int32_t PROFILE_E_NOT_UNSIGNED = -5022;
constexpr int32_t PROFILE_E_NOT_DOUBLE = -5023;
constexpr int32_t PROFILE_E_NOT_BOOL = -5024;

// Options word (ProfileSetWriteOptions). Each bit means one thing when parsing and
// another when writing.
// Parse: keep keys with an empty value.        Write: start with a UTF-8 byte-order mark.
constexpr uint32_t PROFILE_OPT_EMPTY_VALUES_BOM = 0x01;
// Parse: strip enclosing double quotes.        Save: temporary file, sync, rename.
constexpr uint32_t PROFILE_OPT_DQUOTES_SAFE_SAVE = 0x02;
// Parse: strip enclosing apostrophes.          Write: nothing.
constexpr uint32_t PROFILE_OPT_APOSTROPHES = 0x04;
// Parse: ':' and ':=' separate too; keys before any header go to "(null)".
// Write: " = " as separator.
constexpr uint32_t PROFILE_OPT_COLON_SPACED = 0x08;
// Write: blank lines only round sections that were not read from a file.
constexpr uint32_t PROFILE_OPT_BLANK_LINES_NEW_ONLY = 0x10;
// Write: sync the written file to disk before closing it.
constexpr uint32_t PROFILE_OPT_SYNC = 0x20;

constexpr uint32_t PROFILE_DEFAULT_OPTIONS = 0x2E;
constexpr int32_t PROFILE_DEFAULT_MAX_LINE = 80;
constexpr int32_t PROFILE_UNLIMITED_LINE = -1;
