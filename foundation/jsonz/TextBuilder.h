// jsonz text builder: inserts JSON members into a text that lives in a fixed buffer.
//
// Buffer layout: a NUL-terminated JSON text, then zero bytes, then the character 'J' in the
// last byte. The free room is found by scanning from the text's NUL to that 'J', so a position
// inside the text is all an insertion needs; nobody passes the capacity around.
//
// Every Add* function inserts at `position` (a place inside an object or array of the text:
// just after its opening bracket or just after one of its members), moving the rest of the
// text to make room. With a key it writes `"key":value`; with a null key it writes a bare
// value (an array element). A comma goes first unless the container is still empty. The
// result is the position just after what was inserted (AddObject and AddArray: the position
// inside the new, empty container), or nullptr when the buffer is too small, in which case the
// text is unchanged.
//
// Strings (keys and values) are escaped: \b \t \n \f \r, \" and \\, other control bytes and
// 127 as \u00XX; all other bytes, UTF-8 included, are copied as they are.
//
// Thread-safety: plain functions on caller-owned memory; one thread per buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jsonz {

// Lays out `buffer` (`size` bytes) holding `text`. False, buffer untouched, when the text, its
// NUL and the final 'J' do not fit.
bool PrepareBuffer(char* buffer, size_t size, const char* text);

// The position of the closing brace of the root object of `text`, found by scanning value by
// value; nullptr when the text is not an object or is cut short.
char* FindRootEnd(char* text);

char* AddObject(char* position, const char* key);
char* AddArray(char* position, const char* key);
char* AddString(char* position, const char* key, const char* value);
char* AddInt(char* position, const char* key, int value);                    // "%i"
char* AddUnsigned(char* position, const char* key, unsigned value);          // "%u"
char* AddInt64(char* position, const char* key, long long value);            // "%lli"
char* AddUInt64(char* position, const char* key, unsigned long long value);  // "%llu"
// "%.20g" with a decimal comma turned into a point. JSON has no NaN or infinity: those are
// written as null.
char* AddDouble(char* position, const char* key, double value);
char* AddBool(char* position, const char* key, bool value);
char* AddNull(char* position, const char* key);

}  // namespace jsonz
