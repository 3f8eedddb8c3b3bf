// The INI engine: an in-memory document of named sections holding ordered key/value
// pairs, a parser that fills it from a file, typed accessors, and a writer that saves it
// back, by default through a temporary file, a sync and a rename.
//
// Texts are 8-bit and NUL-terminated. Sections and keys keep file order; lookups are by
// name (first match wins) and take constant time, so loading, querying and saving grow
// linearly with the file. Names compare ignoring ASCII case unless caseSensitive is set;
// leading and trailing white space of names never counts.
//
// Thread-safety: none inside. One thread at a time may use a document; different
// documents are independent. The engine holds no locks.
//
// Failure: every operation returns a code of ProfileResults.h and never throws. Out of
// memory leaves the document as it was before the call (a parse that fails part-way
// keeps what it had read). Pointers handed out (ProfileGetText, ProfileGetTextUnescaped,
// the *At enumerators) stay valid until the document next changes or, for the unescaped
// text, until the next ProfileGetTextUnescaped.
//
// File syntax read and written: "[name]" headers, "key=value" lines, ';' comments
// (dropped), lines ending in LF, CR, CR LF, LF CR or NUL, an optional UTF-8 byte-order
// mark. Values longer than maxLineLength are written as "key Line0001", "key Line0002", ...
// and joined again when read.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "config/ini/ProfileFileStamp.h"
#include "config/ini/ProfileResults.h"

struct ProfileDocument;

// A new empty document: mergeDuplicates 1, caseSensitive 0, maxLineLength 80, no break
// character, options 0x2E. Null when out of memory. ProfileDestroy(nullptr) is a no-op.
ProfileDocument* ProfileCreate();
void ProfileDestroy(ProfileDocument* doc);

// Replaces the write settings and the options word. maxLineLength -1 means unlimited;
// breakChar 0 means none. Returns 1, or -5021 when breakChar is not 0..127 (nothing
// changed).
int32_t ProfileSetWriteOptions(ProfileDocument* doc, int32_t maxLineLength, int32_t breakChar,
                               uint32_t options);

// Each returns the previous value (or -22 for a null document).
int32_t ProfileSetCaseSensitive(ProfileDocument* doc, int32_t flag);
int32_t ProfileSetMergeDuplicates(ProfileDocument* doc, int32_t flag);

// Empties the document and fills it from the file. Returns 0, -22 (null or empty path,
// no file there), -5001 (exists but cannot be opened, or not a regular file), -3 (UTF-16 or
// UTF-32 byte-order mark), -5002 (read error) or -12. Unreadable lines are skipped, never
// an error. On success the path and the file's stamp are recorded.
int32_t ProfileLoad(ProfileDocument* doc, const char* path);

// Writes the document to `path`. Returns 0 or -22, -2, -12, -13, -28, -5004.
//
// Every save holds the save lock of the path (ProfileSaveLock.h) from its first look at the
// target to its rename, so savers in other threads and processes wait for it, within the
// lock's bound: a save that finds it held longer gives -13 and leaves the file as it was.
//
// With option 0x02 the old file is replaced only by a complete, synced copy: access to
// the target is proven first (-13: an existing file cannot be opened for writing, or a new
// one could not be created in its directory), the document is written to a temporary file
// next to it (the path with its extension replaced by "TMP", or ".TMP" appended; a leftover
// of a saver that died is replaced; -5004 when it cannot be created), the temporary file
// takes over the mode, owner and group of the file it replaces (where the owner cannot be
// given away, the file becomes the saver's with the old mode) and is synced, then renamed
// onto the path, and the directory is synced. A symbolic link at the path is kept: the file
// it leads to is the one replaced, through a temporary file beside that file. Any failure
// removes the temporary file and leaves the old file as it was, with one exception: when
// the directory sync after the rename fails, the new file is in place but may not survive a
// power cut, and the result is -28 all the same (a success promises a durable file). The
// new file's path and stamp are recorded all the same, as soon as the rename is done: the
// file on disk is this document's, and a caller that compares stamps must not take it for
// another program's. A refused mode or rename also gives -13.
// Without 0x02 the file is rewritten in place (synced when option 0x20 is set); a failed
// write removes it.
// On success the path and the new file's stamp are recorded.
int32_t ProfileSave(ProfileDocument* doc, const char* path);

// ProfileSave for a file that programs which do not take the save lock may change: the file
// is replaced only if it is still the one `expected` describes (exists 0: no file at the
// path), looked at as late as it can be: with option 0x02 after the temporary file has been
// written and synced, just before the rename (what is left between that look and the rename
// is one stat call, microseconds); without it, before the file is cut short. Otherwise -16,
// the temporary file removed and the file left as it is. `expected` null: no check.
// *renamed (optional) is set to 1 once the new file is in place, whatever the result (so a
// -28 from the directory sync after it can be told from a save that left the old file),
// else 0.
int32_t ProfileSaveOver(ProfileDocument* doc, const char* path, const ProfileFileStamp* expected,
                        int32_t* renamed);

// Stamp of the file last loaded or saved (renamed into place); 0 (and an empty stamp) if none.
int32_t ProfileGetFileStamp(const ProfileDocument* doc, ProfileFileStamp* stamp);

int32_t ProfileSectionExists(const ProfileDocument* doc, const char* section);  // 1 / 0
int32_t ProfileKeyCount(const ProfileDocument* doc, const char* section);  // 0 if missing
int32_t ProfileRemoveSection(ProfileDocument* doc, const char* section);   // 1 / 0
int32_t ProfileRemoveKey(ProfileDocument* doc, const char* section, const char* key);

// Enumeration in file order, positions from 1. Return 1 and set the outputs, or 0 when
// the position is out of range.
int32_t ProfileSectionCount(const ProfileDocument* doc);
int32_t ProfileSectionNameAt(const ProfileDocument* doc, int32_t position, const char** name);
int32_t ProfileKeyAt(const ProfileDocument* doc, int32_t sectionPosition, int32_t position,
                     const char** key, const char** value);

// Getters return 1 (value delivered), 0 (section or key missing, or the value is empty or
// only white space; *out unchanged) or a negative error (*out unchanged).
//
// The stored value: as read (without its enclosing quotes) or as set (escaped if asked).
int32_t ProfileGetText(const ProfileDocument* doc, const char* section, const char* key,
                       const char** out);
// Copies at most size-1 bytes of the stored value and always terminates; the buffer is
// emptied first. -22 for a null buffer or size 0.
int32_t ProfileGetTextCopy(const ProfileDocument* doc, const char* section, const char* key,
                           char* buffer, size_t size);
// The stored value with escapes undone: \\ \n \t \xHH, and a backslash before any other
// character gives that character. Held in the document's scratch buffer. A \x00 ends the
// text there.
int32_t ProfileGetTextUnescaped(ProfileDocument* doc, const char* section, const char* key,
                                const char** out);
// "True" 1 / "False" 0 ignoring case and surrounding blanks, else -5024.
int32_t ProfileGetBool(const ProfileDocument* doc, const char* section, const char* key,
                       int32_t* out);
// [blanks][+]digits[blanks] within 0..4294967295, else -5022.
int32_t ProfileGetUnsigned(const ProfileDocument* doc, const char* section, const char* key,
                           uint32_t* out);
// [blanks][+|-]digits[blanks] within the signed 32-bit range, else -5021.
int32_t ProfileGetInt(const ProfileDocument* doc, const char* section, const char* key,
                      int32_t* out);
// "Inf", "+Inf", "-Inf" (any case) or a complete C floating-point number (C locale, no
// range error), else -5023.
int32_t ProfileGetDouble(const ProfileDocument* doc, const char* section, const char* key,
                         double* out);

// Setters return 1 or a negative error. A missing section is created and appended. With
// mergeDuplicates an existing key keeps its position and gets the new value, otherwise a
// new key is appended. -6 for an empty name, a name holding a line break, a section name
// holding ']', or a key name holding '=' or ':' or starting with ';' or '['.
//
// quote 1 writes the value in double quotes. escape 1 stores it escaped: tab \t, newline
// \n, double quote \", backslash \\, other control characters \xHH (lower-case hex).
// Without escape a value holding a line break gives -6.
int32_t ProfileSetText(ProfileDocument* doc, const char* section, const char* key,
                       const char* value, int32_t quote, int32_t escape);
int32_t ProfileSetBool(ProfileDocument* doc, const char* section, const char* key,
                       int32_t value);  // "True" / "False"
int32_t ProfileSetUnsigned(ProfileDocument* doc, const char* section, const char* key,
                           uint32_t value);  // %u
int32_t ProfileSetInt(ProfileDocument* doc, const char* section, const char* key,
                      int32_t value);  // %d
int32_t ProfileSetDouble(ProfileDocument* doc, const char* section, const char* key,
                         double value);  // %.14e
