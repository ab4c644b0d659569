#include "server.h"

#include <algorithm>
#include <expected>
#include <filesystem>
#include <system_error>
#include <utility>

#include <varsmith/schema.h>
#include "code_actions.h"
#include "completion.h"
#include "formatting.h"
#include "hover.h"
#include "json_text.h"
#include "os/files.h"
#include "rpc.h"
#include "uri.h"

namespace varsmith::lsp {
namespace {

using RequestResult = std::expected<Json, RpcError>;
using RequestHandler = RequestResult (*)(ServerState&, const Json&, Outbox&);
using NotificationHandler = void (*)(ServerState&, const Json&, Outbox&);

RpcError invalid_params(std::string what) {
  return {ErrorCode::InvalidParams, std::move(what)};
}

// --- Schemas and diagnostics -------------------------------------------------

const Document* document_at_path(const ServerState& state, std::string_view path) {
  for (const auto& [uri, document] : state.documents) {
    if (document.path && *document.path == path) return &document;
  }
  return nullptr;
}

LoadedSchema load(const ServerState& state, const std::string& path) {
  auto loaded = [&]() -> std::expected<Schema, std::string> {
    const Document* open = document_at_path(state, path);
    std::string read;
    if (open == nullptr) {
      auto text = read_file(path);
      if (!text) return std::unexpected("failed to read schema file: " + message(text.error()));
      read = std::move(*text);
    }
    auto schema = load_schema_text(open != nullptr ? std::string_view(open->text) : read);
    if (!schema) return std::unexpected(message(schema.error()));
    return std::move(*schema);
  };
  // A pipe or a device would be read until it ends, which may be never.
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
      !std::filesystem::is_directory(status) && document_at_path(state, path) == nullptr) {
    return std::unexpected(std::string("failed to read schema file: not a regular file"));
  }
  auto schema = loaded();
  if (!schema) return std::unexpected(std::move(schema.error()));
  return std::move(*schema);
}

// The schema at `path`: the editor's text when the file is open there, else
// the file on disk; loaded once until it changes.
const LoadedSchema& schema_at(ServerState& state, const std::string& path) {
  auto found = state.schemas.find(path);
  if (found == state.schemas.end()) {
    found = state.schemas.emplace(path, load(state, path)).first;
  }
  return found->second;
}

// The schema the document is checked against (also remembered in it), or
// null when it has none.
const LoadedSchema* schema_for(ServerState& state, Document& document) {
  document.schema = find_schema(document.text, document.path, state.settings, state.root);
  return document.schema ? &schema_at(state, *document.schema) : nullptr;
}

const Schema* usable(const LoadedSchema* schema) {
  return schema != nullptr && schema->has_value() ? &**schema : nullptr;
}

void publish(ServerState& state, Document& document, Outbox& out) {
  const LineTable lines(document.text);
  const LoadedSchema* schema = schema_for(state, document);
  std::string message =
      R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":)";
  append_json_string(message, document.uri);
  message.append(R"(,"version":)");
  append_json_number(message, document.version);
  message.append(R"(,"diagnostics":)");
  diagnose(message, lines, state.encoding, schema);
  message.append("}}");
  out.messages.push_back(std::move(message));
}

// A file that may be a schema changed: forget it and check again every env
// file that uses it.
void schema_changed(ServerState& state, const std::string& path, Outbox& out) {
  state.schemas.erase(path);
  for (auto& [uri, document] : state.documents) {
    if (document.env && document.schema == path) publish(state, document, out);
  }
}

void publish_all(ServerState& state, Outbox& out) {
  state.schemas.clear();
  for (auto& [uri, document] : state.documents) {
    if (document.env) publish(state, document, out);
  }
}

// --- Requests ----------------------------------------------------------------

Json capabilities(Encoding encoding) {
  return Json{
      {"positionEncoding", encoding == Encoding::Utf8 ? "utf-8" : "utf-16"},
      {"textDocumentSync",
       {{"openClose", true}, {"change", 1}, {"save", {{"includeText", false}}}}},
      {"documentFormattingProvider", true},
      {"completionProvider", {{"triggerCharacters", Json::array({"="})}}},
      {"hoverProvider", true},
      {"codeActionProvider", {{"codeActionKinds", Json::array({"quickfix", "source"})}}},
  };
}

std::string root_of(const Json& params) {
  if (const auto uri = string_at(params, {"rootUri"})) {
    if (auto path = path_of_uri(*uri)) return *path;
  }
  if (const auto path = string_at(params, {"rootPath"})) {
    return std::filesystem::path(*path).lexically_normal().string();
  }
  const Json* folders = member(params, {"workspaceFolders"});
  if (folders != nullptr && folders->is_array() && !folders->empty()) {
    if (const auto uri = string_at((*folders)[0], {"uri"})) {
      if (auto path = path_of_uri(*uri)) return *path;
    }
  }
  std::error_code error;
  const auto current = std::filesystem::current_path(error);
  return error ? std::string() : current.string();
}

RequestResult initialize(ServerState& state, const Json& params, Outbox&) {
  const Json* encodings = member(params, {"capabilities", "general", "positionEncodings"});
  if (encodings != nullptr && encodings->is_array() &&
      std::find(encodings->begin(), encodings->end(), Json("utf-8")) != encodings->end()) {
    state.encoding = Encoding::Utf8;
  }
  state.root = root_of(params);
  if (const Json* options = member(params, {"initializationOptions"})) {
    if (auto settings = read_schema_settings(*options)) state.settings = std::move(*settings);
  }
  const Json* watch =
      member(params, {"capabilities", "workspace", "didChangeWatchedFiles", "dynamicRegistration"});
  state.watch_files = watch != nullptr && watch->is_boolean() && watch->get<bool>();
  state.lifecycle = Lifecycle::Running;
  return Json{{"capabilities", capabilities(state.encoding)},
              {"serverInfo", {{"name", "varsmith-lsp"}, {"version", VARSMITH_VERSION}}}};
}

RequestResult shutdown(ServerState& state, const Json&, Outbox&) {
  state.lifecycle = Lifecycle::ShutDown;
  return Json(nullptr);
}

std::expected<Document*, RpcError> document_of(ServerState& state, const Json& params) {
  const auto uri = string_at(params, {"textDocument", "uri"});
  if (!uri) return std::unexpected(invalid_params("textDocument.uri is missing"));
  const auto found = state.documents.find(*uri);
  if (found == state.documents.end()) {
    return std::unexpected(invalid_params("the document is not open: " + std::string(*uri)));
  }
  return &found->second;
}

std::expected<Position, RpcError> position_of(const Json& params) {
  const auto line = uint_at(params, {"position", "line"});
  const auto character = uint_at(params, {"position", "character"});
  if (!line || !character) return std::unexpected(invalid_params("position is missing"));
  return Position{*line, *character};
}

RequestResult formatting(ServerState& state, const Json& params, Outbox&) {
  auto document = document_of(state, params);
  if (!document) return std::unexpected(document.error());
  if (!(*document)->env) return Json::array();
  auto edits = format_edits(LineTable((*document)->text), state.encoding);
  if (!edits) return std::unexpected(RpcError{ErrorCode::RequestFailed, edits.error()});
  return std::move(*edits);
}

RequestResult completion(ServerState& state, const Json& params, Outbox&) {
  auto document = document_of(state, params);
  if (!document) return std::unexpected(document.error());
  const auto at = position_of(params);
  if (!at) return std::unexpected(at.error());
  if (!(*document)->env) return Json::array();
  const Schema* schema = usable(schema_for(state, **document));
  return complete(LineTable((*document)->text), state.encoding, *at, schema);
}

RequestResult hover_at(ServerState& state, const Json& params, Outbox&) {
  auto document = document_of(state, params);
  if (!document) return std::unexpected(document.error());
  const auto at = position_of(params);
  if (!at) return std::unexpected(at.error());
  if (!(*document)->env) return Json(nullptr);
  const Schema* schema = usable(schema_for(state, **document));
  return hover(LineTable((*document)->text), state.encoding, *at, schema);
}

RequestResult code_action(ServerState& state, const Json& params, Outbox&) {
  auto document = document_of(state, params);
  if (!document) return std::unexpected(document.error());
  if (!(*document)->env) return Json::array();
  const Schema* schema = usable(schema_for(state, **document));
  return code_actions((*document)->uri, LineTable((*document)->text), state.encoding, schema,
                      member(params, {"context", "only"}));
}

// --- Notifications -----------------------------------------------------------

void initialized(ServerState& state, const Json&, Outbox& out) {
  if (!state.watch_files) return;
  // Schema files edited outside the editor are checked again when they change.
  const Json watchers = Json::array({Json{{"globPattern", "**/*.{yaml,yml}"}}});
  out.messages.push_back(dump(request(
      "varsmith/watch-" + std::to_string(state.next_request_id++), "client/registerCapability",
      Json{
          {"registrations", Json::array({Json{{"id", "varsmith-schema-files"},
                                              {"method", "workspace/didChangeWatchedFiles"},
                                              {"registerOptions", {{"watchers", watchers}}}}})}})));
}

void changed_path(ServerState& state, const Document& document, Outbox& out) {
  if (document.path) schema_changed(state, *document.path, out);
}

void did_open(ServerState& state, const Json& params, Outbox& out) {
  const auto uri = string_at(params, {"textDocument", "uri"});
  const auto text = string_at(params, {"textDocument", "text"});
  if (!uri || !text) {
    out.logs.push_back("textDocument/didOpen without textDocument.uri or text: ignored");
    return;
  }
  Document document;
  document.uri = std::string(*uri);
  document.language_id =
      std::string(string_at(params, {"textDocument", "languageId"}).value_or(""));
  document.version = int_at(params, {"textDocument", "version"}).value_or(0);
  document.text = std::string(*text);
  document.path = path_of_uri(*uri);
  document.env = is_env_document(document.language_id, document.uri);
  Document& stored =
      state.documents.insert_or_assign(document.uri, std::move(document)).first->second;
  if (stored.env) publish(state, stored, out);
  changed_path(state, stored, out);
}

// Applies one change: the whole text, or a range of it replaced.
bool apply_change(Document& document, const Json& change, Encoding encoding) {
  const auto text = string_at(change, {"text"});
  if (!text) return false;
  if (member(change, {"range"}) == nullptr) {
    document.text = std::string(*text);
    return true;
  }
  const auto start_line = uint_at(change, {"range", "start", "line"});
  const auto start_character = uint_at(change, {"range", "start", "character"});
  const auto end_line = uint_at(change, {"range", "end", "line"});
  const auto end_character = uint_at(change, {"range", "end", "character"});
  if (!start_line || !start_character || !end_line || !end_character) return false;
  const LineTable lines(document.text);
  const std::size_t from = lines.offset({*start_line, *start_character}, encoding);
  const std::size_t to = std::max(from, lines.offset({*end_line, *end_character}, encoding));
  document.text.replace(from, to - from, *text);
  return true;
}

void did_change(ServerState& state, const Json& params, Outbox& out) {
  const auto uri = string_at(params, {"textDocument", "uri"});
  const Json* changes = member(params, {"contentChanges"});
  const auto found = uri ? state.documents.find(*uri) : state.documents.end();
  if (found == state.documents.end() || changes == nullptr || !changes->is_array()) {
    out.logs.push_back("textDocument/didChange of a document that is not open: ignored");
    return;
  }
  Document& document = found->second;
  for (const Json& change : *changes) {
    if (!apply_change(document, change, state.encoding)) {
      out.logs.push_back("textDocument/didChange with a malformed change: ignored");
    }
  }
  document.version = int_at(params, {"textDocument", "version"}).value_or(document.version);
  if (document.env) publish(state, document, out);
  changed_path(state, document, out);
}

void did_save(ServerState& state, const Json& params, Outbox& out) {
  const auto uri = string_at(params, {"textDocument", "uri"});
  const auto found = uri ? state.documents.find(*uri) : state.documents.end();
  if (found == state.documents.end()) return;
  if (const auto text = string_at(params, {"text"})) found->second.text = std::string(*text);
  changed_path(state, found->second, out);
}

void did_close(ServerState& state, const Json& params, Outbox& out) {
  const auto uri = string_at(params, {"textDocument", "uri"});
  const auto found = uri ? state.documents.find(*uri) : state.documents.end();
  if (found == state.documents.end()) return;
  const Document closed = std::move(found->second);
  state.documents.erase(found);
  if (closed.env) {
    out.messages.push_back(
        dump(notification("textDocument/publishDiagnostics",
                          Json{{"uri", closed.uri}, {"diagnostics", Json::array()}})));
  }
  // Closed without saving, a schema is what the disk holds again.
  changed_path(state, closed, out);
}

void did_change_configuration(ServerState& state, const Json& params, Outbox& out) {
  const Json* settings = member(params, {"settings"});
  if (settings == nullptr) return;
  auto schemas = read_schema_settings(*settings);
  if (!schemas) return;
  state.settings = std::move(*schemas);
  publish_all(state, out);
}

void did_change_watched_files(ServerState& state, const Json& params, Outbox& out) {
  const Json* changes = member(params, {"changes"});
  if (changes == nullptr || !changes->is_array()) return;
  for (const Json& change : *changes) {
    const auto uri = string_at(change, {"uri"});
    if (!uri) continue;
    if (const auto path = path_of_uri(*uri)) schema_changed(state, *path, out);
  }
}

void ignore(ServerState&, const Json&, Outbox&) {}

// --- Dispatch ----------------------------------------------------------------

struct RequestEntry {
  std::string_view method;
  RequestHandler handler;
};
constexpr RequestEntry kRequests[] = {
    {"initialize", initialize},
    {"shutdown", shutdown},
    {"textDocument/formatting", formatting},
    {"textDocument/completion", completion},
    {"textDocument/hover", hover_at},
    {"textDocument/codeAction", code_action},
};

struct NotificationEntry {
  std::string_view method;
  NotificationHandler handler;
};
constexpr NotificationEntry kNotifications[] = {
    {"initialized", initialized},
    {"textDocument/didOpen", did_open},
    {"textDocument/didChange", did_change},
    {"textDocument/didSave", did_save},
    {"textDocument/didClose", did_close},
    {"workspace/didChangeConfiguration", did_change_configuration},
    {"workspace/didChangeWatchedFiles", did_change_watched_files},
    // Requests are answered in the order they come, so by the time a
    // cancellation arrives its request has been answered.
    {"$/cancelRequest", ignore},
};

template <class Entry, std::size_t N>
const Entry* lookup(const Entry (&table)[N], std::string_view method) {
  for (const Entry& entry : table) {
    if (entry.method == method) return &entry;
  }
  return nullptr;
}

RequestResult answer(ServerState& state, std::string_view method, const Json& params, Outbox& out) {
  if (state.lifecycle == Lifecycle::Uninitialized && method != "initialize") {
    return std::unexpected(
        RpcError{ErrorCode::ServerNotInitialized, "the server is not initialized"});
  }
  if (state.lifecycle == Lifecycle::ShutDown) {
    return std::unexpected(RpcError{ErrorCode::InvalidRequest, "the server is shut down"});
  }
  if (state.lifecycle == Lifecycle::Running && method == "initialize") {
    return std::unexpected(
        RpcError{ErrorCode::InvalidRequest, "the server is already initialized"});
  }
  const RequestEntry* entry = lookup(kRequests, method);
  if (entry == nullptr) {
    return std::unexpected(
        RpcError{ErrorCode::MethodNotFound, "unknown method: " + std::string(method)});
  }
  return entry->handler(state, params, out);
}

void notify(ServerState& state, std::string_view method, const Json& params, Outbox& out) {
  if (method == "exit") {
    out.exit_status = state.lifecycle == Lifecycle::ShutDown ? 0 : 1;
    return;
  }
  // Before "initialize" and after "shutdown" only "exit" counts.
  if (state.lifecycle != Lifecycle::Running) return;
  if (const NotificationEntry* entry = lookup(kNotifications, method)) {
    entry->handler(state, params, out);
  }
}

bool valid_id(const Json& id) {
  return id.is_string() || id.is_number_integer();
}

}  // namespace

bool is_env_document(std::string_view language_id, std::string_view uri) {
  if (language_id == "dotenv") return true;
  const std::string name = file_name_of_uri(uri);
  return name == ".env" || name.starts_with(".env.") || (name.size() > 4 && name.ends_with(".env"));
}

void handle_body(ServerState& state, std::string_view body, Outbox& out) {
  const Json message = Json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    if (const auto id = find_id(body)) {
      out.messages.push_back(
          dump(error_response(*id, {ErrorCode::ParseError, "the message is not valid JSON"})));
    } else {
      out.logs.push_back("a message that is not valid JSON, without an id: ignored");
    }
    return;
  }
  const Json* id = member(message, {"id"});
  const Json* method = member(message, {"method"});
  if (method == nullptr && id != nullptr &&
      (member(message, {"result"}) != nullptr || member(message, {"error"}) != nullptr)) {
    return;  // the client's answer to a request of ours; none needs reading
  }
  if (method == nullptr || !method->is_string() || (id != nullptr && !valid_id(*id))) {
    if (id != nullptr && valid_id(*id)) {
      out.messages.push_back(
          dump(error_response(*id, {ErrorCode::InvalidRequest, "the message has no method"})));
    } else {
      out.logs.push_back("a message that is neither a request nor a notification: ignored");
    }
    return;
  }
  const Json none;
  const Json* params = member(message, {"params"});
  const std::string& name = method->get_ref<const std::string&>();
  if (id == nullptr) {
    notify(state, name, params ? *params : none, out);
    return;
  }
  auto result = answer(state, name, params ? *params : none, out);
  // The response goes before whatever the handler published.
  const Json reply =
      result ? response(*id, std::move(*result)) : error_response(*id, result.error());
  out.messages.insert(out.messages.begin(), dump(reply));
}

void handle_malformed(const Malformed& malformed, Outbox& out) {
  if (const auto id = find_id(malformed.bytes)) {
    out.messages.push_back(dump(
        error_response(*id, {ErrorCode::ParseError, "malformed message: " + malformed.reason})));
  } else {
    out.logs.push_back("malformed message (" + malformed.reason + "): skipped");
  }
}

}  // namespace varsmith::lsp
