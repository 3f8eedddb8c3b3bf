#include "host/console/ApiRoutes.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/commandline/Commands.h"
#include "host/client/Errors.h"
#include "host/commandline/JsonNesting.h"
#include "host/client/Query.h"
#include "host/console/ApiError.h"

namespace visasys::serve {

namespace {

using json = nlohmann::ordered_json;
using Request = HttpRequest;
using Response = HttpResponse;

// A request body nests no deeper than an export file does, with room to spare.
constexpr size_t kMaxBodyDepth = 16;

void SendJson(Response& response, int status, const std::string& body) {
  response.status = status;
  response.SetContent(body, "application/json");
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

// The serial field the expert's refusal is about, for the page to show it beside that field.
std::string SerialField(const std::string& message) {
  static const std::pair<const char*, const char*> kWords[] = {
      {"data bits", "dataBits"}, {"parity", "parity"}, {"stop bits", "stopBits"},
      {"flow control", "flow"},  {"baud", "baud"},     {"rate", "baud"}};
  std::string lower = message;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [word, field] : kWords) {
    if (lower.find(word) != std::string::npos) return field;
  }
  return {};
}

class Api {
 public:
  Api(Expert& expert, const VisaLibrary* visa, WorkerPool& pool, EditObserver onEdit)
      : expert_(expert), visa_(visa), pool_(pool), onEdit_(std::move(onEdit)) {}

  // Run() for a request that changes something: observers hear of it when it succeeded.
  void Edit(Response& response, int okStatus, const std::string& action, const std::function<void(Context&)>& command,
            const std::function<void(json&)>& adjust = {}) {
    Run(response, okStatus, command, adjust);
    if (response.status >= 300 || !onEdit_) return;
    std::vector<std::string> names;
    try {
      const json answer = json::parse(response.body);
      for (const char* key : {"name", "newName", "previousHolder"}) {
        if (answer.contains(key) && answer[key].is_string()) names.push_back(answer[key].get<std::string>());
      }
      if (answer.contains("items") && answer["items"].is_array()) {
        for (const json& item : answer["items"]) {
          if (item.contains("name") && item["name"].is_string()) names.push_back(item["name"].get<std::string>());
        }
      }
    } catch (const json::exception&) {
    }
    onEdit_(action, names);
  }

  // Runs `command` on a worker with JSON output and answers with that output. `adjust` may
  // change the error before it is sent (a field name, a file name).
  void Run(Response& response, int okStatus, const std::function<void(Context&)>& command,
           const std::function<void(json&)>& adjust = {}) {
    std::ostringstream out;
    try {
      pool_.Run([&] {
        Context context{&expert_, true, &out, nullptr};
        command(context);
      });
      SendJson(response, okStatus, out.str());
    } catch (const HostError& error) {
      json body = ErrorJson(error);
      if (error.alreadyInOutput()) {
        // The command's output tells the details (an import's items); the error joins them.
        try {
          json output = json::parse(out.str());
          output["error"] = body["error"];
          body = output;
        } catch (const json::exception&) {
        }
      }
      if (adjust) adjust(body);
      SendJson(response, StatusOf(error, body), JsonText(body));
    } catch (const std::exception& error) {
      SendJson(response, 500, JsonText(ErrorJson("visasys serve", E_FAIL, "E_FAIL", error.what())));
    }
  }

  const VisaLibrary* visa() const { return visa_; }

 private:
  // An import whose items failed takes the status of its worst item.
  static int StatusOf(const HostError& error, const json& body) {
    int status = HttpStatusFor(error);
    if (!error.alreadyInOutput() || !body.contains("items") || !body["items"].is_array()) return status;
    status = 400;
    for (const json& item : body["items"]) {
      if (!item.contains("code") || !item["code"].is_string()) continue;
      const auto code = static_cast<HRESULT>(std::strtoul(item["code"].get<std::string>().c_str(), nullptr, 16));
      status = std::max(status, HttpStatusFor(HostError(kExitRefused, "", code, "")));
    }
    return status;
  }

  Expert& expert_;
  const VisaLibrary* visa_;
  WorkerPool& pool_;
  EditObserver onEdit_;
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

// An uploaded export file goes through `import` like a file of the disk would: written to a
// private directory, read there, removed after.
class UploadFile {
 public:
  explicit UploadFile(const std::string& content) {
    char pattern[] = "/tmp/visasys-upload-XXXXXX";
    const char* tmpdir = std::getenv("TMPDIR");
    std::string base = tmpdir != nullptr && *tmpdir != '\0' ? std::string(tmpdir) + "/visasys-upload-XXXXXX" : pattern;
    std::vector<char> path(base.begin(), base.end());
    path.push_back('\0');
    if (mkdtemp(path.data()) == nullptr) {
      throw HostError(kExitRefused, "storing the uploaded file", std::strerror(errno));
    }
    dir_ = path.data();
    file_ = dir_ + "/upload.json";
    std::ofstream stream(file_, std::ios::binary);
    stream << content;
    stream.close();
    if (!stream) {
      std::remove(file_.c_str());
      rmdir(dir_.c_str());
      throw HostError(kExitRefused, "storing the uploaded file", "cannot write " + file_);
    }
  }
  ~UploadFile() {
    std::remove(file_.c_str());
    rmdir(dir_.c_str());
  }
  UploadFile(const UploadFile&) = delete;
  UploadFile& operator=(const UploadFile&) = delete;
  const std::string& path() const { return file_; }

 private:
  std::string dir_;
  std::string file_;
};

// Replaces the private path of an upload by the name the user knows.
void RenameFile(json& value, const std::string& path, const std::string& shown) {
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    for (size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + shown.size())) {
      text.replace(at, path.size(), shown);
    }
    value = text;
  } else if (value.is_structured()) {
    for (auto& element : value) RenameFile(element, path, shown);
  }
}

}  // namespace

void AddApiRoutes(Router& server, Expert& expert, const VisaLibrary* visa, WorkerPool& pool,
                  EditObserver onEdit) {
  auto api = std::make_shared<Api>(expert, visa, pool, std::move(onEdit));
  const std::string item = "/api/items/:name";

  server.Get("/api", [visa](const Request&, Response& response) {
    // Discovery joins here when the host has it: "discovery": true and its routes.
    const json info{{"name", "visasys serve"},
                    {"features", {{"discovery", false}, {"query", visa != nullptr}}},
                    {"events", "/api/events"}};
    SendJson(response, 200, info.dump(2) + "\n");
  });

  server.Get("/api/items", Guarded([api](const Request&, Response& response) {
    api->Run(response, 200, [](Context& context) { ListItems(context); });
  }));

  server.Get(item, Guarded([api](const Request& request, Response& response) {
    const std::string name = request.matches[1];
    api->Run(response, 200, [name](Context& context) { ShowItem(context, name); });
  }));

  server.Put(item + "/alias", Guarded([api](const Request& request, Response& response) {
    const std::string name = request.matches[1];
    const json body = Body(request);
    const std::string alias = TextField(body, "alias").value_or("");
    const bool takeOver = FlagField(body, "takeOver");
    api->Edit(response, 200, "alias", [=](Context& context) { SetAlias(context, name, alias, takeOver, alias.empty()); });
  }));

  server.Delete(item + "/alias", Guarded([api](const Request& request, Response& response) {
    const std::string name = request.matches[1];
    api->Edit(response, 200, "alias", [name](Context& context) { SetAlias(context, name, "", false, true); });
  }));

  server.Get(item + "/serial", Guarded([api](const Request& request, Response& response) {
    const std::string name = request.matches[1];
    api->Run(response, 200, [name](Context& context) { SerialSettings(context, name, {}); });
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
    api->Edit(
        response, 200, "serial", [=](Context& context) { SerialSettings(context, name, settings); },
        [](json& error) {
          const std::string field = SerialField(error["error"]["message"].get<std::string>());
          if (!field.empty()) error["error"]["field"] = field;
        });
  }));

  server.Post(item + "/rename", Guarded([api](const Request& request, Response& response) {
    const std::string name = request.matches[1];
    const json body = Body(request);
    const std::string host = Required(TextField(body, "host"), "host");
    const std::optional<uint32_t> port = NumberField(body, "port");
    const std::optional<std::string> device = TextField(body, "device");
    if (port && device) throw BadRequest("give \"port\" or \"device\", not both");
    api->Edit(response, 200, "rename", [=](Context& context) { RenameTcpip(context, name, host, port, device); });
  }));

  server.Get(item + "/removable", Guarded([api](const Request& request, Response& response) {
    const std::string name = request.matches[1];
    api->Run(response, 200, [name](Context& context) { RemoveItem(context, name, true); });
  }));

  server.Delete(item, Guarded([api](const Request& request, Response& response) {
    const std::string name = request.matches[1];
    api->Edit(response, 200, "remove", [name](Context& context) { RemoveItem(context, name, false); });
  }));

  server.Post(item + "/query", Guarded([api](const Request& request, Response& response) {
    if (api->visa() == nullptr) {
      SendJson(response, 501,
               JsonText(ErrorJson("query", E_NOTIMPL, "E_NOTIMPL", "the VISA library gives no way to talk to instruments")));
      return;
    }
    const json body = Body(request);
    QueryRequest query;
    query.name = request.matches[1];
    query.text = Required(TextField(body, "text"), "text");
    const std::string termination = TextField(body, "termination").value_or("lf");
    if (termination == "lf") {
      query.termination = "\n";
    } else if (termination == "cr") {
      query.termination = "\r";
    } else if (termination == "crlf") {
      query.termination = "\r\n";
    } else if (termination != "none") {
      throw BadRequest("\"termination\" must be lf, cr, crlf or none");
    }
    query.timeoutMs = NumberField(body, "timeoutMs").value_or(2000);
    if (query.timeoutMs > 60000) throw BadRequest("\"timeoutMs\" may be 60000 at most");
    const VisaLibrary* library = api->visa();
    api->Run(response, 200, [=](Context& context) { QueryInstrument(*library, query, true, *context.out); });
  }));

  server.Post("/api/tcpip", Guarded([api](const Request& request, Response& response) {
    const json body = Body(request);
    const std::string host = Required(TextField(body, "host"), "host");
    const std::optional<uint32_t> port = NumberField(body, "port");
    const std::optional<std::string> device = TextField(body, "device");
    if (port && device) throw BadRequest("give \"port\" or \"device\", not both");
    const std::string alias = TextField(body, "alias").value_or("");
    api->Edit(response, 201, "add", [=](Context& context) { AddTcpip(context, host, port, device, alias); });
  }));

  server.Post("/api/serial-enet", Guarded([api](const Request& request, Response& response) {
    const json body = Body(request);
    const std::string resource = Required(TextField(body, "resource"), "resource");
    const std::string serverName = Required(TextField(body, "server"), "server");
    const std::string alias = TextField(body, "alias").value_or("");
    api->Edit(response, 201, "add", [=](Context& context) { AddSerialEnet(context, resource, serverName, alias); });
  }));

  server.Get("/api/export", Guarded([api](const Request&, Response& response) {
    api->Run(response, 200, [](Context& context) { ExportItems(context, ""); });
    if (response.status == 200) {
      response.SetHeader("Content-Disposition", "attachment; filename=\"visasys-export.json\"");
    }
  }));

  server.Post("/api/import", Guarded([api](const Request& request, Response& response) {
    Body(request);  // refused here when it is no JSON object
    auto upload = std::make_shared<UploadFile>(request.body);
    const std::string path = upload->path();
    api->Edit(
        response, 200, "import", [path](Context& context) { ImportItems(context, path); },
        [path](json& body) { RenameFile(body, path, "the uploaded file"); });
    if (response.status == 200) {
      json body = json::parse(response.body);
      RenameFile(body, path, "the uploaded file");
      response.SetContent(JsonText(body), "application/json");
    }
  }));
}

}  // namespace visasys::serve
