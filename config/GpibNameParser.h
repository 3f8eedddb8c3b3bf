// The expert's own reading of GPIB names: whether a name known only from the resource
// identification cache stands for a GPIB interface or instrument it may show.
//
// A free function without state or allocation; any thread may call it.
#pragma once

#include <stdint.h>

struct GpibNameFields {
  uint16_t parsed = 0;         // 1 once the GPIB prefix and board were read
  uint16_t board = 0;
  uint16_t primary = 0;
  uint16_t secondary = 0xFFFF;  // 0xFFFF: no secondary address
  uint32_t isInterface = 0;     // 1 for GPIBn and GPIBn::INTFC
};

// Reads `name` (any letter case) into *fields, which starts from the defaults above.
// Returns 0 for a GPIB interface or instrument name with a board below 100 and addresses
// of at most 30, VI_ERROR_RSRC_NFOUND (0xBFFF0011) for a well-formed name whose board is
// 100 or more, and VI_ERROR_INV_RSRC_NAME (0xBFFF0012) for anything else (null included).
int32_t ParseGpibName(const char* name, GpibNameFields* fields);
