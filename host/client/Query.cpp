#include "host/client/Query.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "host/client/Errors.h"
#include "host/client/Text.h"

namespace visasys {

namespace {

using kit::ViSession;
using kit::ViStatus;
using kit::VisaLibrary;
namespace visa = kit::visa;

constexpr uint32_t kReadChunk = 4096;

// The failure of a VISA call, by the standard's name of its status.
[[noreturn]] void Fail(const VisaLibrary& visa, kit::ViObject object, const QueryRequest& request,
                       const char* call, ViStatus status, const std::string& more = {}) {
  const VisaLibrary::StatusDescription description = visa.Describe(object, status);
  const bool missing = status == visa::kErrorRsrcNotFound || status == visa::kErrorInvRsrcName;
  std::string detail = description.meaning;
  if (!more.empty()) detail += (detail.empty() ? "" : "; ") + more;
  if (missing) detail += "; see 'visasys list' for the names and aliases";
  throw HostError(missing ? kExitNoItem : kExitRefused,
                  "query '" + request.name + "': " + call, status, detail, description.name);
}

void CheckCall(const VisaLibrary& visa, kit::ViObject object, const QueryRequest& request, const char* call,
               ViStatus status) {
  if (status < 0) Fail(visa, object, request, call, status);
}

std::string ResourceName(const VisaLibrary& visa, ViSession vi, const std::string& fallback) {
  char name[visa::kBufferLength] = {};
  if (visa.viGetAttribute(vi, visa::kAttrRsrcName, name) < 0) return fallback;
  name[sizeof name - 1] = '\0';
  return name;
}

// Sets the time-out and where the answer ends: the termination's last character, or END
// alone without one.
void SetUpSession(const VisaLibrary& visa, ViSession vi, const QueryRequest& request) {
  CheckCall(visa, vi, request, "setting the time-out", visa.viSetAttribute(vi, visa::kAttrTmoValue, request.timeoutMs));
  const bool termChar = !request.termination.empty();
  if (termChar) {
    CheckCall(visa, vi, request, "setting the termination character",
              visa.viSetAttribute(vi, visa::kAttrTermChar, static_cast<unsigned char>(request.termination.back())));
  }
  CheckCall(visa, vi, request, "enabling the termination character",
            visa.viSetAttribute(vi, visa::kAttrTermCharEn, termChar ? visa::kTrue : visa::kFalse));
}

void Send(const VisaLibrary& visa, ViSession vi, const QueryRequest& request) {
  const std::string message = request.text + request.termination;
  uint32_t written = 0;
  CheckCall(visa, vi, request, "viWrite",
            visa.viWrite(vi, reinterpret_cast<const unsigned char*>(message.data()),
                         static_cast<uint32_t>(message.size()), &written));
  if (written != message.size()) {
    throw HostError(kExitRefused, "query '" + request.name + "': viWrite",
                    "only " + std::to_string(written) + " of " + std::to_string(message.size()) +
                        " bytes were written");
  }
}

std::string ReadAnswer(const VisaLibrary& visa, ViSession vi, const QueryRequest& request) {
  std::string answer;
  std::vector<unsigned char> chunk(kReadChunk);
  for (;;) {
    uint32_t got = 0;
    const ViStatus status = visa.viRead(vi, chunk.data(), kReadChunk, &got);
    if (got > kReadChunk) got = kReadChunk;  // a library that overstates cannot overrun
    answer.append(reinterpret_cast<const char*>(chunk.data()), got);
    if (status < 0) {
      Fail(visa, vi, request, "viRead", status,
           answer.empty() ? std::string() : std::to_string(answer.size()) + " bytes came before");
    }
    if (status != visa::kSuccessMaxCount) break;
    if (answer.size() > kMaxAnswerBytes) {
      throw HostError(kExitRefused, "query '" + request.name + "': viRead",
                      "the answer is longer than " + std::to_string(kMaxAnswerBytes) + " bytes without an end");
    }
  }
  // The termination goes; where the answer ended at its last character alone (an
  // instrument that ends with LF when CR LF was asked for), that character goes.
  const std::string& end = request.termination;
  if (!end.empty() && answer.size() >= end.size() &&
      answer.compare(answer.size() - end.size(), end.size(), end) == 0) {
    answer.erase(answer.size() - end.size());
  } else if (!end.empty() && !answer.empty() && answer.back() == end.back()) {
    answer.pop_back();
  }
  return answer;
}

}  // namespace

std::unique_ptr<VisaLibrary> LoadQueryLibrary(const std::string& pluginPath) {
  try {
    return std::make_unique<VisaLibrary>(pluginPath, std::initializer_list<const char*>{
        "viOpenDefaultRM", "viOpen", "viClose", "viGetAttribute", "viSetAttribute", "viWrite", "viRead"});
  } catch (const kit::PluginLoadError& failure) {
    throw HostError(kExitPlugin, failure.message(), failure.reason());
  }
}

QueryAnswer QueryInstrument(const VisaLibrary& visa, const QueryRequest& request) {
  kit::VisaSession rm(visa);
  CheckCall(visa, 0, request, "viOpenDefaultRM", visa.viOpenDefaultRM(rm.Put()));
  kit::VisaSession vi(visa);
  CheckCall(visa, rm.get(), request, "viOpen",
            visa.viOpen(rm.get(), request.name.c_str(), 0, request.timeoutMs, vi.Put()));
  SetUpSession(visa, vi.get(), request);
  Send(visa, vi.get(), request);
  QueryAnswer result{request.name, {}, request.text, ReadAnswer(visa, vi.get(), request)};
  result.resource = ResourceName(visa, vi.get(), request.name);
  return result;
}

nlohmann::ordered_json QueryJson(const QueryAnswer& answer) {
  return nlohmann::ordered_json{
      {"name", answer.name}, {"resource", answer.resource}, {"sent", answer.sent}, {"answer", answer.answer}};
}

}  // namespace visasys
