// Failures of the console's API as HTTP answers: the status that fits and a JSON body
// {"error": {"what", "code", "codeName", "message", "line"}} where `message` is the expert's
// own message (or, without one, what the code means) and `line` what visasys would print;
// "field" follows where the refusal is about one setting of the request (HostError::field).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "host/client/Errors.h"
#include "host/console/HttpMessage.h"

namespace visasys::serve {

// 404 no such item, 409 alias or resource in use, 400 a request the expert (or the console)
// refused (a new place for an item that does not answer included), 500 a failure of the
// plug-in or of the files behind it.
int HttpStatusFor(const HostError& error);

nlohmann::ordered_json ErrorJson(const HostError& error);

// An error the console itself makes (bad request body, unknown route): `code` is a result
// code that says the same, for clients that read codes only.
nlohmann::ordered_json ErrorJson(const std::string& what, HRESULT code, const std::string& codeName,
                                 const std::string& message);

// `value` as the console sends it: indented, one line feed after. A text that is not UTF-8
// (a parser's message quoting the bad bytes) has them replaced, never an exception.
std::string JsonText(const nlohmann::ordered_json& value);

// An answer of `status` whose body is `body` as JSON.
HttpResponse JsonAnswer(int status, const nlohmann::ordered_json& body);

}  // namespace visasys::serve
