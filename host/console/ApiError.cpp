#include "host/console/ApiError.h"

#include "host/client/Text.h"

namespace visasys::serve {

int HttpStatusFor(const HostError& error) {
  if (error.status() == kExitNoItem) return 404;
  // Configured but not present now: the item is there, the instrument is not.
  if (error.status() == kExitNotPresent) return 409;
  if (error.status() == kExitUsage || error.status() == kExitFile) return 400;
  if (!error.hasCode()) return 500;
  switch (error.code()) {
    case VQ_E_ALREADY_IN_USE: return 409;
    // The item is there (that would be kExitNoItem): what it should become cannot be reached.
    case VQ_E_RESOURCE_NOT_ACCESSIBLE:
    case VQ_E_INVALID_ALIAS:
    case VQ_E_INVALID_VALUE:
    case VQ_E_INVALID_COMBINATION:
    case VQ_E_NOT_DELETABLE:
    case VQ_E_INSTRUMENT_OPEN_FAILED:
    case VQ_E_PROPERTY_TYPE_MISMATCH:
      return 400;
    default:
      return 500;
  }
}

nlohmann::ordered_json ErrorJson(const HostError& error) {
  // Without a code of its own, the failure gets the code that says the same.
  HRESULT code = error.code();
  std::string codeName = error.hasCode() ? error.codeName() : std::string();
  if (!error.hasCode()) {
    switch (HttpStatusFor(error)) {
      case 404: code = VQ_E_RESOURCE_NOT_ACCESSIBLE; break;
      case 400: code = VQ_E_INVALID_VALUE; break;
      default: code = E_FAIL; break;
    }
    codeName = ResultName(code);
  }
  std::string message = error.detail();
  if (message.empty() && error.hasCode()) message = ResultMeaning(error.code());
  if (message.empty()) message = error.operation();
  nlohmann::ordered_json body{{"error",
                               {{"what", error.operation()},
                                {"code", HexCode(code)},
                                {"codeName", codeName},
                                {"message", message},
                                {"line", error.Line()}}}};
  // The page shows the refusal beside the setting it is about.
  if (!error.field().empty()) body["error"]["field"] = error.field();
  return body;
}

nlohmann::ordered_json ErrorJson(const std::string& what, HRESULT code, const std::string& codeName,
                                 const std::string& message) {
  return nlohmann::ordered_json{{"error",
                                 {{"what", what},
                                  {"code", HexCode(code)},
                                  {"codeName", codeName},
                                  {"message", message},
                                  {"line", what + ": " + message}}}};
}

std::string JsonText(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

HttpResponse JsonAnswer(int status, const nlohmann::ordered_json& body) {
  HttpResponse response;
  response.status = status;
  response.SetContent(JsonText(body), "application/json");
  return response;
}

}  // namespace visasys::serve
