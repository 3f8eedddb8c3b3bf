// The shape of a VISA resource name, as the cache maintainer tool checks it before storing a
// name: an interface word with an optional board number, then "::" and one or more fields,
// none empty and none holding a blank or quote ("GPIB1::5::INSTR", "USB0::0x0957::1::S::INSTR",
// "PXI0::3-1::INSTR"), or a "VISA://" address. Letter case is free. A bare word ("bogus", an
// interface name such as "GPIB1") is not a resource name.
//
// The check is about shape only: it keeps text that no VISA library would list out of the
// file, and leaves address ranges to the library, which may know interfaces this tool does not.
//
// Pure function; safe from any thread.
#pragma once

#include <string>

bool HasResourceNameShape(const std::string& text);
