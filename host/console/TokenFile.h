// The console's token read from a file (`visasys serve --token-file`), so that a service
// never carries it on its command line, where every user of the machine can read it.
#pragma once

#include <string>

namespace visasys::serve {

// The file's first line, whitespace trimmed. Throws HostError (kExitUsage) saying why when
// the file cannot be read, is no regular file, is open to its group or others (by its mode
// bits, which hold for root too), or its first line is empty.
std::string ReadTokenFile(const std::string& path);

}  // namespace visasys::serve
