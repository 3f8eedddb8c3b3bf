#include "host/client/Query.h"

#include <nlohmann/json.hpp>

#include "host/client/Errors.h"
#include "host/client/InstrumentSession.h"

namespace visasys {

using kit::VisaLibrary;

std::unique_ptr<VisaLibrary> LoadQueryLibrary(const std::string& pluginPath) {
  try {
    return std::make_unique<VisaLibrary>(pluginPath, std::initializer_list<const char*>{
        "viOpenDefaultRM", "viOpen", "viClose", "viGetAttribute", "viSetAttribute", "viWrite", "viRead"});
  } catch (const kit::PluginLoadError& failure) {
    throw HostError(kExitPlugin, failure.message(), failure.reason());
  }
}

QueryAnswer QueryInstrument(const VisaLibrary& visa, const QueryRequest& request) {
  InstrumentSession session(visa, request.name, "query", request.timeoutMs);
  session.SetTermination(request.termination);
  session.Write(request.text + request.termination);
  QueryAnswer result{request.name, {}, request.text,
                     StripTermination(session.ReadText(kMaxAnswerBytes), request.termination)};
  result.resource = session.resource();
  return result;
}

QueryAnswer WriteInstrument(const VisaLibrary& visa, const QueryRequest& request) {
  InstrumentSession session(visa, request.name, "write", request.timeoutMs);
  session.SetTermination(request.termination);
  session.Write(request.text + request.termination);
  return QueryAnswer{request.name, session.resource(), request.text, {}};
}

nlohmann::ordered_json WriteJson(const QueryAnswer& answer) {
  return nlohmann::ordered_json{{"name", answer.name}, {"resource", answer.resource}, {"sent", answer.sent}};
}

nlohmann::ordered_json QueryJson(const QueryAnswer& answer) {
  return nlohmann::ordered_json{
      {"name", answer.name}, {"resource", answer.resource}, {"sent", answer.sent}, {"answer", answer.answer}};
}

}  // namespace visasys
