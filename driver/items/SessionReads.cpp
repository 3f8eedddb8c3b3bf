/*
 * Reads text attributes into strings and answers a failed read with the status, a thrown E_FAIL or
 * an empty text.
 */
#include "driver/items/SessionReads.h"

namespace zu::driver::items {

ViStatus ReadText(ViObject session, ViAttr attribute, std::string* value) {
  char buffer[kVisaBufferSize + 1] = {};
  const ViStatus status = Calls().viGetAttribute(session, attribute, buffer);
  // The spare last byte ends the text even if the library filled all kVisaBufferSize bytes.
  buffer[kVisaBufferSize] = '\0';
  if (status >= 0) value->assign(buffer);
  return status;
}

std::string RequireText(ViObject session, ViAttr attribute) {
  std::string value;
  if (ReadText(session, attribute, &value) < 0) throw static_cast<long>(E_FAIL);
  return value;
}

std::string OptionalText(ViObject session, ViAttr attribute) {
  std::string value;
  if (ReadText(session, attribute, &value) < 0) value.clear();
  return value;
}

}  // namespace zu::driver::items
