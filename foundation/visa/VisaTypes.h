// The C types of the VISA library interface, as the published standard defines them for
// Linux: 32-bit sessions, objects and attribute ids, signed 32-bit status codes, and an
// attribute value as wide as a pointer (64 bits on x86-64, 32 bits on the ARM target).
//
// These are our own declarations; any libvisa.so that follows the standard matches them.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef int32_t ViStatus;
typedef uint32_t ViSession;
typedef uint32_t ViObject;
typedef uint32_t ViFindList;
typedef uint32_t ViAttr;
typedef uint32_t ViAccessMode;
typedef uintptr_t ViAttrState;

// Every text buffer handed to the library (descriptions, class texts, names) holds at
// least this many bytes, terminator included.
constexpr size_t kVisaBufferSize = 256;
