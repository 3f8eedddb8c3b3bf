// The plug-in's one exported function.
//
// createSysApiExpert(out): null `out` gives E_POINTER; otherwise *out is cleared, a new expert
// is created and its primary interface stored in *out with one reference (S_OK). On failure
// *out stays null and the result says why (E_OUTOFMEMORY, E_FAIL, ...). The expert is not
// initialised yet: the host calls Initialize next. Safe from any thread.
#pragma once

#include "zuvisa/Expert.h"
#include "zuvisa/Result.h"

extern "C" HRESULT createSysApiExpert(IvqSysExpert2** out);

// The symbol's type, for hosts that look it up with dlsym.
using CreateSysApiExpertFunction = HRESULT (*)(IvqSysExpert2** out);
inline constexpr const char kCreateSysApiExpertSymbol[] = "createSysApiExpert";
