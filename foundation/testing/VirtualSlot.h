// VirtualSlot: the virtual-table slot that a pointer to a virtual member function designates,
// read from the member pointer's representation in the Itanium C++ ABI and its ARM variant.
// Lets tests check the slot order of the host interfaces on every architecture the project
// builds for, without calling through a table. Test support only (header-only).
//
// A member pointer is {ptr, adj}. For a virtual function ptr holds the byte offset of the
// slot from the table's address point; the two ABIs mark "virtual" differently:
// - Itanium (x86-64, i386): ptr = offset + 1, so an odd ptr means virtual (function
//   addresses are even there);
// - ARM (32- and 64-bit): ptr = offset, and bit 0 of adj means virtual (code addresses
//   may be odd on ARM because of Thumb); the this-adjustment is adj >> 1.
// Slot 0 is the first virtual function; a virtual destructor takes two slots (complete and
// deleting), which shows as a gap before the next function.
//
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zu::testing {

// The slot that `member` designates, or -1 when `member` is not a virtual function.
template <class Class, class Function>
std::ptrdiff_t VirtualSlot(Function Class::*member) {
  static_assert(std::is_function_v<Function>, "VirtualSlot needs a member function");
  struct Representation {
    std::intptr_t ptr;
    std::ptrdiff_t adj;
  };
  static_assert(sizeof(member) == sizeof(Representation),
                "member function pointers are expected as {ptr, adj}");
  Representation rep;
  std::memcpy(&rep, &member, sizeof rep);
#if defined(__arm__) || defined(__aarch64__)
  if ((rep.adj & 1) == 0) {
    return -1;
  }
  const std::intptr_t offset = rep.ptr;
#elif defined(__x86_64__) || defined(__i386__)
  if ((rep.ptr & 1) == 0) {
    return -1;
  }
  const std::intptr_t offset = rep.ptr - 1;
#else
#error "VirtualSlot: unknown member-pointer encoding for this architecture"
#endif
  return static_cast<std::ptrdiff_t>(offset / static_cast<std::intptr_t>(sizeof(void*)));
}

}  // namespace zu::testing
