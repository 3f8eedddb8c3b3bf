// Reading the attributes of an open VISA session for an item, through the driver's call table.
//
// Thread-safety: the session's own; no state. Failures: the reads return the VISA status;
// the Required reads throw E_FAIL as a long (the way a failed fill ends inside the driver);
// std::bad_alloc as usual.
#pragma once

#include <cstdint>
#include <string>

#include "driver/DriverCalls.h"
#include "foundation/visa/VisaTypes.h"
#include "zuvisa/Result.h"

namespace zu::driver::items {

// Integer attributes are read into a zeroed word wider than any of them, so that a library
// that writes more than the attribute's width cannot overrun the variable. *value is written
// only on success.
template <class T>
ViStatus ReadAttribute(ViObject session, ViAttr attribute, T* value) {
  union {
    T typed;
    uint64_t room;
  } buffer;
  buffer.room = 0;
  const ViStatus status = Calls().viGetAttribute(session, attribute, &buffer);
  if (status >= 0) *value = buffer.typed;
  return status;
}

// A text attribute; *value is written only on success.
ViStatus ReadText(ViObject session, ViAttr attribute, std::string* value);

// A read the item cannot do without: its failure ends the fill with E_FAIL.
template <class T>
T RequireAttribute(ViObject session, ViAttr attribute) {
  T value{};
  if (ReadAttribute(session, attribute, &value) < 0) throw static_cast<long>(E_FAIL);
  return value;
}
std::string RequireText(ViObject session, ViAttr attribute);

// A text that may be missing: empty when it cannot be read.
std::string OptionalText(ViObject session, ViAttr attribute);

}  // namespace zu::driver::items
