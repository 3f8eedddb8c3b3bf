/*
 * Adds the system's words for an error number to a SimInstrError.
 */
#include "tools/siminstr/SimInstrError.h"

#include "kit/ErrnoText.h"

namespace siminstr {

void ThrowSystemFailure(const std::string& what, int error) { throw SimInstrError(what + ": " + kit::ErrnoText(error)); }

}  // namespace siminstr
