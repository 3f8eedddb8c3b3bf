/*
 * Builds the message for a failed file operation and throws it as IdentifyError.
 */
#include "tools/identify/IdentifyError.h"

#include "kit/ErrnoText.h"

namespace identify {

void ThrowFileFailure(const std::string& path, const std::string& what, int error) {
  throw IdentifyError(path + ": " + what + ": " + kit::ErrnoText(error));
}

}  // namespace identify
