// What is wrong with the VISA configuration file, when an edit fails without saying.
//
// The expert answers a configuration file it cannot read, parse or write back with E_FAIL or
// E_ACCESSDENIED and no message. This looks at the file the way the expert's store does and
// names the first problem found: the file or its directory cannot be reached, it is no regular
// file, it cannot be read or written (tried with open(), which also holds for root), it is
// UTF-16 or UTF-32 text, it holds a key that the writer cannot write back, another program
// holds its save lock (a save of it that has not ended), or its file system has no room for
// the new copy a save writes beside it. Nothing is changed; a file may be opened for writing,
// never written, and the save lock is tried without waiting and let go at once.
#pragma once

#include <string>

namespace visasys {

// "visaconf.ini: /etc/visa/visaconf.ini is a FIFO, not a regular file"; empty when no problem
// is found (or `path` is empty).
std::string DescribeConfigFileProblem(const std::string& path);

}  // namespace visasys
