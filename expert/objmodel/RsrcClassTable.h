// The resource-class table: resource-class words of VISA resource names ("INSTR", "SOCKET",
// ...) and their bits. One table per process, shared by every expert and by the driver; the
// first expert fills it. Thread-safety: safe from any thread.
#pragma once

#include <cstdint>

namespace zu::objmodel {

// Fills the table with its seven rows when it is empty; otherwise leaves it alone.
// Throws std::bad_alloc.
void FillRsrcClassTable();

// Number of rows in the table now.
uint32_t RsrcClassTableSize();

// The bit of the resource class of `name`: the word after the name's last ':' looked up with
// exact case. 0 for a null name, a name that begins with "visa://", a name without ':' and a
// word that is not in the table.
uint32_t GetRsrcClassBit(const wchar_t* name);

}  // namespace zu::objmodel
