#include "host/console/ApiRoutes.h"

#include <strings.h>

#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

#include "host/client/Errors.h"
#include "host/client/ExpertItems.h"
#include "host/client/ExportDocument.h"
#include "host/client/ImportDocument.h"
#include "host/client/ItemEdits.h"
#include "host/client/JsonNesting.h"
#include "host/client/Query.h"
#include "host/client/ResultJson.h"
#include "host/client/SerialSettings.h"
#include "host/client/ValueText.h"
#include "host/console/ApiError.h"
#include "host/console/IdentifyRun.h"

namespace visasys::serve {

namespace {

using json = nlohmann::ordered_json;
using Request = HttpRequest;
using Response = HttpResponse;

// A request body nests no deeper than an export file does, with room to spare.
constexpr size_t kMaxBodyDepth = 16;

void SendJson(Response& response, int status, std::string body) {
  response.status = status;
  response.SetContent(std::move(body), "application/json");
}

void SendError(Response& response, const HostError& error) {
  SendJson(response, HttpStatusFor(error), JsonText(ErrorJson(error)));
}

HostError BadRequest(const std::string& what) { return HostError(kExitUsage, what); }

// The expert takes texts as C strings: a NUL would cut them short where it stands.
bool HoldsNul(const json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>().find('\0') != std::string::npos;
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key().find('\0') != std::string::npos || HoldsNul(it.value())) return true;
    }
    return false;
  }
  if (value.is_array()) {
    for (const json& element : value) {
      if (HoldsNul(element)) return true;
    }
  }
  return false;
}

json Body(const Request& request) {
  if (request.body.empty()) return json::object();
  if (JsonNestingDepth(request.body) > kMaxBodyDepth) throw BadRequest("the request body nests too deeply");
  json body;
  try {
    body = json::parse(request.body);
  } catch (const json::exception& error) {
    throw HostError(kExitUsage, "the request body is not valid JSON", error.what());
  }
  if (!body.is_object()) throw BadRequest("the request body must be a JSON object");
  if (HoldsNul(body)) throw BadRequest("the request body holds a NUL character, which no name or setting may hold");
  return body;
}

std::optional<std::string> TextField(const json& body, const char* key) {
  if (!body.contains(key) || body[key].is_null()) return std::nullopt;
  if (!body[key].is_string()) throw BadRequest(std::string("\"") + key + "\" must be a text");
  return body[key].get<std::string>();
}

std::optional<uint32_t> NumberField(const json& body, const char* key) {
  if (!body.contains(key) || body[key].is_null()) return std::nullopt;
  const json& value = body[key];
  if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > UINT32_MAX) {
    throw BadRequest(std::string("\"") + key + "\" must be a whole number from 0 to 4294967295");
  }
  return static_cast<uint32_t>(value.get<int64_t>());
}

bool FlagField(const json& body, const char* key) {
  if (!body.contains(key) || body[key].is_null()) return false;
  if (!body[key].is_boolean()) throw BadRequest(std::string("\"") + key + "\" must be true or false");
  return body[key].get<bool>();
}

std::string Required(const std::optional<std::string>& value, const char* key) {
  if (!value || value->empty()) throw BadRequest(std::string("\"") + key + "\" is required");
  return *value;
}

// The name an uploaded file goes by in messages and reports.
constexpr const char* kUploadName = "the uploaded file";

// The names an edit's answer concerns, for its observers.
std::vector<std::string> EditedNames(const json& answer) {
  std::vector<std::string> names;
  for (const char* key : {"name", "newName", "previousHolder"}) {
    if (answer.contains(key) && answer[key].is_string()) names.push_back(answer[key].get<std::string>());
  }
  if (answer.contains("items") && answer["items"].is_array()) {
    for (const json& item : answer["items"]) {
      if (item.contains("name") && item["name"].is_string()) names.push_back(item["name"].get<std::string>());
    }
  }
  return names;
}

// An import whose items failed takes the status of its worst item.
int ImportStatus(const ImportReport& report) {
  int status = 400;
  for (const ImportOutcome& outcome : report.outcomes) {
    if (outcome.error) status = std::max(status, HttpStatusFor(HostError(kExitRefused, "", outcome.error->code(), "")));
  }
  return status;
}

// The longest one identification may take before its process is killed.
constexpr std::chrono::seconds kIdentifyLimit{60};

bool IsInstrumentName(const std::string& name) {
  const size_t at = name.rfind("::");
  const std::string word = at == std::string::npos ? "" : name.substr(at + 2);
  return strcasecmp(word.c_str(), "INSTR") == 0 || strcasecmp(word.c_str(), "SOCKET") == 0;
}

// The names as the expert lists its items; HostError (404) for one it does not list, 400 for
// one that is no instrument (a backplane or an interface answers no *IDN?).
std::vector<std::string> ListedInstruments(Expert& expert, const std::vector<std::string>& names) {
  const std::vector<Item> items = AllItems(expert);
  std::vector<std::string> listed;
  for (const std::string& name : names) {
    const auto item = std::find_if(items.begin(), items.end(),
                                   [&name](const Item& it) { return strcasecmp(it.Name().c_str(), name.c_str()) == 0; });
    if (item == items.end()) throw HostError(kExitNoItem, "no item is named " + name);
    if (!IsInstrumentName(item->Name())) throw BadRequest(item->Name() + " is no instrument: only instruments are asked *IDN?");
    listed.push_back(item->Name());
  }
  return listed;
}

// The pass's JSON report, or the failure with what zu-identify said on standard error.
json IdentifyReport(const IdentifyOutcome& outcome) {
  if (outcome.timedOut) {
    throw HostError(kExitRefused, "zu-identify did not finish within " + std::to_string(kIdentifyLimit.count()) +
                                      " s and was stopped", outcome.err);
  }
  json report = json::parse(outcome.out, nullptr, false);
  const bool passed = outcome.status == 0 || outcome.status == 1;
  if (!passed || !report.is_object()) {
    std::string detail = outcome.err;
    if (report.is_object() && report.contains("error") && report["error"].is_string() && detail.empty())
      detail = report["error"].get<std::string>();
    throw HostError(kExitRefused, "zu-identify failed (exit status " + std::to_string(outcome.status) + ")", detail);
  }
  return report;
}

// The body of POST /api/identify: {"names": [one or more item names]}.
std::vector<std::string> IdentifyNamesOf(const Request& request) {
  const json body = Body(request);
  if (!body.contains("names") || !body["names"].is_array()) throw BadRequest("\"names\" must be a list of item names");
  std::vector<std::string> names;
  for (const json& name : body["names"]) {
    if (!name.is_string() || name.get_ref<const std::string&>().empty())
      throw BadRequest("\"names\" must hold item names, each a text that is not empty");
    names.push_back(name.get<std::string>());
  }
  if (names.empty()) throw BadRequest("\"names\" names no item");
  return names;
}

// The client library's operations run on the worker pool; each answer is the JSON of the
// operation's result (host/client/ResultJson.h), as `visasys --json` prints it.
class Api {
 public:
  using Operation = std::function<json(Expert&)>;

  Api(Expert& expert, const kit::VisaLibrary* visa, WorkerPool& pool, EditObserver onEdit, EditTimer onTimed)
      : expert_(expert), visa_(visa), pool_(pool), onEdit_(std::move(onEdit)), onTimed_(std::move(onTimed)) {}

  // Answers with the result of `operation`. Its document becomes text on the worker, so that
  // no more of them exist at once than there are workers, however many are asked for.
  void Run(Response& response, int okStatus, const Operation& operation) {
    std::string text;
    if (Done(response, [&](Expert& expert) { text = operation(expert).dump(2) + "\n"; })) {
      SendJson(response, okStatus, std::move(text));
    }
  }

  // Run() for a request that changes something: observers hear of it when it succeeded.
  void Edit(Response& response, int okStatus, const std::string& action, const Operation& operation) {
    const auto start = std::chrono::steady_clock::now();
    const std::optional<json> answer = Call(response, operation);
    if (answer && Answer(response, okStatus, *answer)) Edited(action, *answer);
    Timed(action, start, response);
  }

  // An uploaded export or rack file, imported from memory. A failed item is told in the
  // report, which the import's error joins; the import takes the status of its worst item.
  void Import(Response& response, const json& document) {
    const auto start = std::chrono::steady_clock::now();
    std::optional<ImportReport> report;
    std::optional<json> answer = Call(response, [&](Expert& expert) {
      report = ImportDocument(expert, document, kUploadName);
      return ImportJson(*report);
    });
    Timed("import", start, response, answer ? ImportAnswerStatus(*report) : response.status);
    if (!answer) return;
    if (const std::optional<HostError> failure = report->Failure()) {
      (*answer)["error"] = ErrorJson(*failure)["error"];
      SendJson(response, ImportStatus(*report), JsonText(*answer));
      return;
    }
    SendJson(response, 200, JsonText(*answer));
    Edited("import", *answer);
  }

  // A message to an instrument and its answer, through the VISA library alone. An answer that
  // is no UTF-8 text keeps its valid parts; the rest shows as U+FFFD (JsonText).
  void Query(Response& response, const QueryRequest& query) {
    const kit::VisaLibrary& visa = *visa_;
    const std::optional<json> answer =
        Call(response, [&visa, &query](Expert&) { return QueryJson(QueryInstrument(visa, query)); });
    if (answer) SendJson(response, 200, JsonText(*answer));
  }

  // A message to an instrument that answers nothing (a command).
  void Write(Response& response, const QueryRequest& message) {
    const kit::VisaLibrary& visa = *visa_;
    const std::optional<json> written =
        Call(response, [&visa, &message](Expert&) { return WriteJson(WriteInstrument(visa, message)); });
    if (written) SendJson(response, 200, JsonText(*written));
  }

  // One zu-identify pass over `names`, each first found among the expert's items (so nothing
  // runs for a name it does not list); the answer is the pass's own JSON report.
  void Identify(Response& response, const std::vector<std::string>& names) {
    const std::string plugin = expert_.path();
    const std::optional<json> answer = Call(response, [&names, &plugin](Expert& expert) {
      return IdentifyReport(RunIdentify(IdentifyProgramPath(), plugin, ListedInstruments(expert, names),
                                        kIdentifyLimit));
    });
    if (answer) SendJson(response, 200, JsonText(*answer));
  }

  const kit::VisaLibrary* visa() const { return visa_; }

 private:
  // Runs `job` on a worker; false once its failure is the answer (a text of the result that is
  // no UTF-8 fails it as the operation would).
  bool Done(Response& response, const std::function<void(Expert&)>& job) {
    try {
      pool_.Run([&] { job(expert_); });
      return true;
    } catch (const HostError& error) {
      SendError(response, error);
    } catch (const std::exception& error) {
      SendJson(response, 500, JsonText(ErrorJson("visasys serve", E_FAIL, "E_FAIL", error.what())));
    }
    return false;
  }

  // Runs `operation` on a worker; its result, or nothing once its failure is the answer.
  std::optional<json> Call(Response& response, const Operation& operation) {
    json result;
    if (!Done(response, [&](Expert& expert) { result = operation(expert); })) return std::nullopt;
    return result;
  }

  // Sends the result; a text in it that is no UTF-8 fails the request as the operation would.
  static bool Answer(Response& response, int status, const json& answer) {
    try {
      SendJson(response, status, answer.dump(2) + "\n");
      return true;
    } catch (const json::exception& error) {
      SendJson(response, 500, JsonText(ErrorJson("visasys serve", E_FAIL, "E_FAIL", error.what())));
      return false;
    }
  }

  void Edited(const std::string& action, const json& answer) {
    if (onEdit_) onEdit_(action, EditedNames(answer));
  }

  void Timed(const std::string& action, std::chrono::steady_clock::time_point start, const Response& response,
             std::optional<int> status = std::nullopt) {
    if (onTimed_) onTimed_(action, std::chrono::steady_clock::now() - start, status.value_or(response.status));
  }

  static int ImportAnswerStatus(const ImportReport& report) { return report.Failure() ? ImportStatus(report) : 200; }

  Expert& expert_;
  const kit::VisaLibrary* visa_;
  WorkerPool& pool_;
  EditObserver onEdit_;
  EditTimer onTimed_;
};

// Guards a handler: a malformed body is answered here, before any worker is bothered.
template <typename Handler>
RouteHandler Guarded(Handler handler) {
  return [handler](const Request& request, Response& response) {
    try {
      handler(request, response);
    } catch (const HostError& error) {
      SendError(response, error);
    }
  };
}

// GET /api/items, /api/items/:name and its serial settings and removability.
void AddReadRoutes(Router& server, const std::shared_ptr<Api>& api, const std::string& item) {
  server.Get("/api/items", Guarded([api](const Request&, Response& response) {
    api->Run(response, 200, [](Expert& expert) { return ItemListJson(AllItems(expert)); });
  }));

  server.Get(item, Guarded([api](const Request& request, Response& response) {
    const std::string name = request.matches[1];
    api->Run(response, 200, [name](Expert& expert) {
      const ShownItem shown = ShowItem(expert, name);
      return ItemJson(shown.item, shown.name);
    });
  }));

  server.Get(item + "/serial", Guarded([api](const Request& request, Response& response) {
    const std::string name = request.matches[1];
    api->Run(response, 200, [name](Expert& expert) { return SerialJson(ChangeSerialSettings(expert, name, {})); });
  }));

  server.Get(item + "/removable", Guarded([api](const Request& request, Response& response) {
    const std::string name = request.matches[1];
    api->Run(response, 200, [name](Expert& expert) { return RemoveJson(RemoveItem(expert, name, true)); });
  }));
}

// The edits of one item: its alias, serial settings, new place, removal.
void AddItemEditRoutes(Router& server, const std::shared_ptr<Api>& api, const std::string& item) {
  server.Put(item + "/alias", Guarded([api](const Request& request, Response& response) {
    const std::string name = request.matches[1];
    const json body = Body(request);
    const std::string alias = TextField(body, "alias").value_or("");
    const bool takeOver = FlagField(body, "takeOver");
    api->Edit(response, 200, "alias",
              [=](Expert& expert) { return AliasJson(SetAlias(expert, name, alias, takeOver, alias.empty())); });
  }));

  server.Delete(item + "/alias", Guarded([api](const Request& request, Response& response) {
    const std::string name = request.matches[1];
    api->Edit(response, 200, "alias", [name](Expert& expert) { return AliasJson(SetAlias(expert, name, "", false, true)); });
  }));

  server.Put(item + "/serial", Guarded([api](const Request& request, Response& response) {
    const std::string name = request.matches[1];
    const json body = Body(request);
    SerialRequest settings;
    settings.baud = NumberField(body, "baud");
    settings.dataBits = NumberField(body, "dataBits");
    settings.parity = TextField(body, "parity");
    settings.stopBits = TextField(body, "stopBits");
    settings.flow = TextField(body, "flow");
    api->Edit(response, 200, "serial",
              [=](Expert& expert) { return SerialJson(ChangeSerialSettings(expert, name, settings)); });
  }));

  server.Post(item + "/rename", Guarded([api](const Request& request, Response& response) {
    const std::string name = request.matches[1];
    const json body = Body(request);
    const std::string host = Required(TextField(body, "host"), "host");
    const std::optional<uint32_t> port = NumberField(body, "port");
    const std::optional<std::string> device = TextField(body, "device");
    if (port && device) throw BadRequest("give \"port\" or \"device\", not both");
    api->Edit(response, 200, "rename",
              [=](Expert& expert) { return RenameJson(RenameTcpip(expert, name, host, port, device)); });
  }));

  server.Delete(item, Guarded([api](const Request& request, Response& response) {
    const std::string name = request.matches[1];
    api->Edit(response, 200, "remove", [name](Expert& expert) { return RemoveJson(RemoveItem(expert, name, false)); });
  }));
}

// POST /api/tcpip and /api/serial-enet: new network resources.
void AddNewItemRoutes(Router& server, const std::shared_ptr<Api>& api) {
  server.Post("/api/tcpip", Guarded([api](const Request& request, Response& response) {
    const json body = Body(request);
    TcpipTarget target{Required(TextField(body, "host"), "host"), NumberField(body, "port"), TextField(body, "device")};
    if (target.port && target.device) throw BadRequest("give \"port\" or \"device\", not both");
    const std::string alias = TextField(body, "alias").value_or("");
    api->Edit(response, 201, "add", [=](Expert& expert) { return ItemSummaryJson(AddTcpip(expert, target, alias).item); });
  }));

  server.Post("/api/serial-enet", Guarded([api](const Request& request, Response& response) {
    const json body = Body(request);
    const std::string resource = Required(TextField(body, "resource"), "resource");
    const std::string serverName = Required(TextField(body, "server"), "server");
    const std::string alias = TextField(body, "alias").value_or("");
    api->Edit(response, 201, "add", [=](Expert& expert) {
      return ItemSummaryJson(AddSerialEnet(expert, resource, serverName, alias).item);
    });
  }));
}

// GET /api/export and POST /api/import: the expert's export as a download, and an upload.
void AddFileRoutes(Router& server, const std::shared_ptr<Api>& api) {
  server.Get("/api/export", Guarded([api](const Request&, Response& response) {
    api->Run(response, 200, [](Expert& expert) { return ExportDocument(expert); });
    if (response.status == 200) {
      response.SetHeader("Content-Disposition", "attachment; filename=\"visasys-export.json\"");
    }
  }));

  server.Post("/api/import", Guarded([api](const Request& request, Response& response) {
    const json body = Body(request);  // refused here when it is no JSON object
    // An empty upload is no JSON at all, as a file of nothing would be.
    api->Import(response, request.body.empty() ? ParseImportText(request.body, kUploadName) : body);
  }));
}

// The body of a message route: {"text", "termination" (lf, cr, crlf, none; default lf),
// "timeoutMs" (default 2000, at most 60000)}.
QueryRequest MessageOf(const Request& request) {
  const json body = Body(request);
  QueryRequest message;
  message.name = request.matches[1];
  message.text = Required(TextField(body, "text"), "text");
  const std::string termination = TextField(body, "termination").value_or("lf");
  if (termination == "lf") {
    message.termination = "\n";
  } else if (termination == "cr") {
    message.termination = "\r";
  } else if (termination == "crlf") {
    message.termination = "\r\n";
  } else if (termination != "none") {
    throw BadRequest("\"termination\" must be lf, cr, crlf or none");
  }
  message.timeoutMs = NumberField(body, "timeoutMs").value_or(2000);
  if (message.timeoutMs > 60000) throw BadRequest("\"timeoutMs\" may be 60000 at most");
  return message;
}

// POST /api/items/:name/query: a message to the instrument and its answer; .../write: a
// message alone.
void AddQueryRoutes(Router& server, const std::shared_ptr<Api>& api, const std::string& item) {
  for (const bool answered : {true, false}) {
    server.Post(item + (answered ? "/query" : "/write"), Guarded([api, answered](const Request& request, Response& response) {
      if (api->visa() == nullptr) {
        SendJson(response, 501, JsonText(ErrorJson(answered ? "query" : "write", E_NOTIMPL, "E_NOTIMPL",
                                                   "the VISA library gives no way to talk to instruments")));
        return;
      }
      const QueryRequest message = MessageOf(request);
      if (answered) {
        api->Query(response, message);
      } else {
        api->Write(response, message);
      }
    }));
  }
}

// POST /api/identify: the instruments asked *IDN? and the identification cache written, as
// zu-identify does; the cache's notices then reach the pages through the change feed.
void AddIdentifyRoute(Router& server, const std::shared_ptr<Api>& api) {
  server.Post("/api/identify", Guarded([api](const Request& request, Response& response) {
    api->Identify(response, IdentifyNamesOf(request));
  }));
}

// POST /api/discover: {"timeoutMs" (default: the command's, 1 to kMaxDiscoverTimeoutMs),
// "mdns"}; what `visasys --json discover` prints.
void AddDiscoverRoute(Router& server, const std::shared_ptr<DiscoverRoute>& route) {
  server.Post("/api/discover", Guarded([route](const Request& request, Response& response) {
    const json body = Body(request);
    const std::optional<uint32_t> timeoutMs = NumberField(body, "timeoutMs");
    if (timeoutMs && (*timeoutMs < 1 || *timeoutMs > kMaxDiscoverTimeoutMs)) {
      throw BadRequest("\"timeoutMs\" must be from 1 to " + std::to_string(kMaxDiscoverTimeoutMs));
    }
    route->Run(response, timeoutMs, FlagField(body, "mdns"));
  }));
}

}  // namespace

void AddApiRoutes(Router& server, Expert& expert, const kit::VisaLibrary* visa, WorkerPool& pool,
                  EditObserver onEdit, EditTimer onTimed, DiscoverFunction discover) {
  auto api = std::make_shared<Api>(expert, visa, pool, std::move(onEdit), std::move(onTimed));
  const std::string item = "/api/items/:name";

  const bool discovery = static_cast<bool>(discover);
  server.Get("/api", [visa, discovery](const Request&, Response& response) {
    const json info{{"name", "visasys serve"},
                    {"features", {{"discovery", discovery}, {"query", visa != nullptr}}},
                    {"events", "/api/events"}};
    SendJson(response, 200, info.dump(2) + "\n");
  });
  AddReadRoutes(server, api, item);
  AddItemEditRoutes(server, api, item);
  AddQueryRoutes(server, api, item);
  AddNewItemRoutes(server, api);
  AddFileRoutes(server, api);
  AddIdentifyRoute(server, api);
  if (discovery) AddDiscoverRoute(server, std::make_shared<DiscoverRoute>(expert, pool, std::move(discover)));
}

}  // namespace visasys::serve
