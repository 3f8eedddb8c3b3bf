// GPIB instruments. They are never opened (addressing one can disturb a running bus): the
// driver describes them from their names, and so does the expert for the instruments that
// only the identification cache has seen.
//
// Bag writes that fail are thrown as their code (a long); std::bad_alloc as usual.
// Thread-safety: the bag's own.
#pragma once

#include <cstdint>
#include <string>

#include "zuvisa/PropertyBag.h"

namespace zu::driver::items {

struct GpibAddress {
  uint16_t board = 0;
  uint16_t primary = 0;
  uint16_t secondary = 0xFFFF;  // 0xFFFF: none
};

// The address of a GPIB instrument's expanded name; board 0, primary 0 and no secondary
// address when the name is none or its board is 100 or more.
GpibAddress GpibAddressOf(const std::string& expandedName);

// Whether `name` (any letter case) is a GPIB instrument that the expert may show from the
// identification cache alone: a board below 100, a primary and an optional secondary address,
// not an interface (config/GpibNameParser's reading). *address receives its address then.
bool IsShowableGpibInstrument(const std::string& name, GpibAddress* address);

// Resource name, neither static nor deletable, present, a device of the GPIB kind, its board
// as parent and its addresses; nothing when the bag has a primary address already.
void FillGpibInstrument(const std::string& name, const GpibAddress& address,
                        IvqSysPropertyBag4* bag);

}  // namespace zu::driver::items
