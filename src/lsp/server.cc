/*
 * Handles each message body of the language server. handle_body parses the message and sorts it
 * into a request, a notification or the client's answer. It dispatches through the kRequests and
 * kNotifications tables and writes replies and logs into the Outbox. ServerState is shared by
 * every handler: it holds the lifecycle, open documents, settings, schema and glob caches, and the
 * list of documents whose diagnostics are due. While a didChange is applied, publish only queues a
 * document. flush_pending sends the queued diagnostics before any other message is handled. Saves,
 * closes, edits, watched files and configuration changes drop cached schemas and re-check the env
 * files that use them.
 */
#include "server.h"

#include <algorithm>
#include <expected>
#include <filesystem>
#include <system_error>
#include <utility>
#include <variant>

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

// A result as a value, or already written as JSON text (for answers that can
// be large, where building one object per item would cost many times more).
struct JsonText {
  // The text is spliced verbatim after "result": in handle_body, so it must already be one
  // complete JSON value.
  std::string text;
};
using RequestResult = std::expected<std::variant<Json, JsonText>, RpcError>;
using RequestHandler = RequestResult (*)(ServerState&, const Json&, Outbox&);
using NotificationHandler = void (*)(ServerState&, const Json&, Outbox&);

RpcError invalid_params(std::string what) {
  return {ErrorCode::InvalidParams, std::move(what)};
}

// --- Schemas and diagnostics -------------------------------------------------

// What the document's schema comes to (its path also remembered in the
// document), or nothing when it has none.
std::optional<SchemaLookup> schema_for(ServerState& state, Document& document) {
  const auto choice =
      find_schema(document.text, document.path, state.settings, state.root, state.globs);
  // Clearing the remembered path keeps schema_changed from re-checking this document for a schema
  // it no longer uses.
  if (!choice) {
    document.schema.reset();
    return std::nullopt;
  }
  // Remembered so schema_changed can find every env file that uses a given schema path.
  document.schema = choice->path;
  SchemaLookup found = state.schemas.lookup(choice->path, choice->written, state.documents,
                                            document, state.folders);
  if (choice->comment_offset) found.line = LineTable(document.text).line_of(*choice->comment_offset);
  return found;
}

// No choice and a failed lookup both give null, so completion, hover and code actions still run
// without a schema.
const Schema* usable(const std::optional<SchemaLookup>& found) {
  return found ? found->schema : nullptr;
}

void publish_now(ServerState& state, Document& document, Outbox& out) {
  // Dropping the uri first is what lets flush_pending's loop advance: that loop republishes
  // pending.front() until the list is empty.
  std::erase(state.pending, document.uri);
  const LineTable lines(document.text);
  const std::optional<SchemaLookup> schema = schema_for(state, document);
  // Written as text directly, and diagnose appends the diagnostics array into the same string.
  std::string message =
      R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":)";
  append_json_string(message, document.uri);
  message.append(R"(,"version":)");
  append_json_number(message, document.version);
  message.append(R"(,"diagnostics":)");
  diagnose(message, lines, state.encoding, schema ? &*schema : nullptr);
  message.append("}}");
  out.messages.push_back(std::move(message));
}

// Publishes the document's diagnostics, or, while a change is applied,
// remembers that they are due: the next message may change it again.
void publish(ServerState& state, Document& document, Outbox& out) {
  // deferring is true only while did_change runs.
  if (!state.deferring) return publish_now(state, document, out);
  // A document already due is not queued twice, so it is published once.
  if (std::find(state.pending.begin(), state.pending.end(), document.uri) == state.pending.end()) {
    state.pending.push_back(document.uri);
  }
}

// A file that may be a schema changed: forget it and check again every env
// file that uses it.
void schema_changed(ServerState& state, const std::string& path, Outbox& out) {
  // The cache entry goes first, so each republish below reloads the schema through lookup.
  state.schemas.forget(path);
  for (auto& [uri, document] : state.documents) {
    if (document.env && document.schema == path) publish(state, document, out);
  }
}

void publish_all(ServerState& state, Outbox& out) {
  // The whole cache is dropped because new settings can point documents at other schema paths.
  state.schemas.clear();
  for (auto& [uri, document] : state.documents) {
    if (document.env) publish(state, document, out);
  }
}

// --- Requests ----------------------------------------------------------------

Json capabilities(Encoding encoding) {
  // A "change" value of 1 is the protocol's full-text sync, so each content change carries the
  // whole document.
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

// Tries rootUri, then rootPath, then the first workspace folder, then the process's current
// directory. The result is empty only when even that fails. Schema paths from the settings resolve
// against it.
std::string root_of(const Json& params) {
  if (const auto uri = string_at(params, {"rootUri"})) {
    if (auto path = path_of_uri(*uri)) return *path;
  }
  if (const auto path = string_at(params, {"rootPath"})) {
    return path_text(native_path(*path).lexically_normal());
  }
  const Json* folders = member(params, {"workspaceFolders"});
  if (folders != nullptr && folders->is_array() && !folders->empty()) {
    if (const auto uri = string_at((*folders)[0], {"uri"})) {
      if (auto path = path_of_uri(*uri)) return *path;
    }
  }
  std::error_code error;
  const auto current = std::filesystem::current_path(error);
  return error ? std::string() : path_text(current);
}

// The folders a schema may be read from: the workspace folders, else the
// root the client gave; none when it gave neither.
std::vector<std::string> folders_of(const Json& params) {
  // Unlike root_of, a string rootUri that does not convert to a path does not fall back to
  // rootPath, and the current directory is never used. With no folders, lookup falls back to the
  // reader's own directory.
  std::vector<std::string> folders;
  const Json* given = member(params, {"workspaceFolders"});
  if (given != nullptr && given->is_array()) {
    for (const Json& folder : *given) {
      if (const auto uri = string_at(folder, {"uri"})) {
        if (auto path = path_of_uri(*uri)) folders.push_back(std::move(*path));
      }
    }
  }
  if (!folders.empty()) return folders;
  if (const auto uri = string_at(params, {"rootUri"})) {
    if (auto path = path_of_uri(*uri)) folders.push_back(std::move(*path));
  } else if (const auto path = string_at(params, {"rootPath"})) {
    folders.push_back(path_text(native_path(*path).lexically_normal()));
  }
  return folders;
}

RequestResult initialize(ServerState& state, const Json& params, Outbox&) {
  const Json* encodings = member(params, {"capabilities", "general", "positionEncodings"});
  // UTF-8 is taken only when the client lists it. Otherwise state.encoding stays as it was.
  if (encodings != nullptr && encodings->is_array() &&
      std::find(encodings->begin(), encodings->end(), Json("utf-8")) != encodings->end()) {
    state.encoding = Encoding::Utf8;
  }
  state.root = root_of(params);
  state.folders = folders_of(params);
  if (const Json* options = member(params, {"initializationOptions"})) {
    if (auto settings = read_schema_settings(*options)) state.settings = std::move(*settings);
  }
  const Json* watch =
      member(params, {"capabilities", "workspace", "didChangeWatchedFiles", "dynamicRegistration"});
  // Only a client that supports dynamic registration gets the file watcher request in initialized.
  state.watch_files = watch != nullptr && watch->is_boolean() && watch->get<bool>();
  // From here on, answer rejects a second initialize.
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
  if (!uri) {
    // A missing uri and a non-string uri get different messages.
    const bool absent = member(params, {"textDocument", "uri"}) == nullptr;
    return std::unexpected(
        invalid_params(absent ? "textDocument.uri is missing" : "textDocument.uri is not a string"));
  }
  const auto found = state.documents.find(*uri);
  if (found == state.documents.end()) {
    return std::unexpected(invalid_params("the document is not open: " + std::string(*uri)));
  }
  return &found->second;
}

std::expected<Position, RpcError> position_of(const Json& params) {
  if (member(params, {"position"}) == nullptr) {
    return std::unexpected(invalid_params("position is missing"));
  }
  const auto line = uinteger_field(params, {"position", "line"}, "position.line");
  if (!line) return std::unexpected(invalid_params(line.error()));
  const auto character = uinteger_field(params, {"position", "character"}, "position.character");
  if (!character) return std::unexpected(invalid_params(character.error()));
  return Position{*line, *character};
}

RequestResult formatting(ServerState& state, const Json& params, Outbox&) {
  auto document = document_of(state, params);
  if (!document) return std::unexpected(document.error());
  // A document that is not an env file gets an empty edit list, not an error.
  if (!(*document)->env) return Json::array();
  auto edits = format_edits(LineTable((*document)->text), state.encoding);
  if (!edits) return std::unexpected(RpcError{ErrorCode::RequestFailed, edits.error()});
  return std::move(*edits);
}

RequestResult completion(ServerState& state, const Json& params, Outbox&) {
  auto document = document_of(state, params);
  if (!document) return std::unexpected(document.error());
  // The position is checked before the env test, so a bad position is an error even for other
  // documents.
  const auto at = position_of(params);
  if (!at) return std::unexpected(at.error());
  if (!(*document)->env) return Json::array();
  const Schema* schema = usable(schema_for(state, **document));
  // Completion lists can be long, so they are returned as ready JSON text instead of one Json
  // object per item.
  return JsonText{complete(LineTable((*document)->text), state.encoding, *at, schema)};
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
  // The counter gives each registration request its own id. handle_body drops the client's answer
  // to it.
  out.messages.push_back(dump(request(
      "varsmith/watch-" + std::to_string(state.next_request_id++), "client/registerCapability",
      Json{
          {"registrations", Json::array({Json{{"id", "varsmith-schema-files"},
                                              {"method", "workspace/didChangeWatchedFiles"},
                                              {"registerOptions", {{"watchers", watchers}}}}})}})));
}

void changed_path(ServerState& state, const Document& document, Outbox& out) {
  // Any open document may itself be a schema. Its path is forgotten in the cache, and the env
  // files that use it are published again.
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
  // Reopening a uri replaces the stored document.
  Document& stored =
      state.documents.insert_or_assign(document.uri, std::move(document)).first->second;
  if (stored.env) publish(state, stored, out);
  changed_path(state, stored, out);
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
  // With deferring set, every publish during this change is only queued. That covers the
  // document's own diagnostics and those of env files using it as a schema. handle_body does not
  // flush before another didChange, so a burst of edits publishes once.
  state.deferring = true;
  for (const Json& change : *changes) {
    // A malformed change is logged, and the remaining changes are still applied.
    if (!apply_change(document.text, change, state.encoding)) {
      out.logs.push_back("textDocument/didChange with a malformed change: ignored");
    }
  }
  // The previous version is kept when the message gives none.
  document.version = int_at(params, {"textDocument", "version"}).value_or(document.version);
  if (document.env) publish(state, document, out);
  changed_path(state, document, out);
  state.deferring = false;
}

void did_save(ServerState& state, const Json& params, Outbox& out) {
  const auto uri = string_at(params, {"textDocument", "uri"});
  const auto found = uri ? state.documents.find(*uri) : state.documents.end();
  if (found == state.documents.end()) return;
  // Text sent despite the includeText false option still replaces the stored text.
  if (const auto text = string_at(params, {"text"})) found->second.text = std::string(*text);
  changed_path(state, found->second, out);
}

void did_close(ServerState& state, const Json& params, Outbox& out) {
  const auto uri = string_at(params, {"textDocument", "uri"});
  const auto found = uri ? state.documents.find(*uri) : state.documents.end();
  if (found == state.documents.end()) return;
  // Moved out before erasing. Erasing first means a schema lookup during changed_path reads the
  // file from disk, not this text.
  const Document closed = std::move(found->second);
  state.documents.erase(found);
  if (closed.env) {
    // An empty list clears the diagnostics the editor shows for the closed file.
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
  // Settings without a schemas map leave the current ones in place.
  if (!schemas) return;
  state.settings = std::move(*schemas);
  // The cached glob results belong to the old patterns.
  state.globs.clear();
  publish_all(state, out);
}

void did_change_watched_files(ServerState& state, const Json& params, Outbox& out) {
  const Json* changes = member(params, {"changes"});
  if (changes == nullptr || !changes->is_array()) return;
  for (const Json& change : *changes) {
    const auto uri = string_at(change, {"uri"});
    if (!uri) continue;
    // Every changed file, deleted ones included, is treated as a possible schema. Only env
    // documents whose remembered schema equals this path are republished.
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

// A linear scan of a few entries. Unknown methods give null.
template <class Entry, std::size_t N>
const Entry* lookup(const Entry (&table)[N], std::string_view method) {
  for (const Entry& entry : table) {
    if (entry.method == method) return &entry;
  }
  return nullptr;
}

RequestResult answer(ServerState& state, std::string_view method, const Json& params, Outbox& out) {
  // An uninitialized server takes only initialize. A shut-down server refuses every request,
  // including another shutdown. A running one refuses a second initialize.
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
    // The exit status is 0 only after a shutdown request, and 1 otherwise.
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
  // Fractional numbers, null, booleans, arrays and objects are refused as ids.
  return id.is_string() || id.is_number_integer();
}

}  // namespace

void handle_body(ServerState& state, std::string_view body, Outbox& out) {
  // Parsing without exceptions: a failure yields a discarded value, not a throw.
  const Json message = Json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    // The id is dug out of the raw bytes, so the client can still match the parse error to its
    // request.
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
  // A message with an id, no method and a result or error member is a response, not a request.
  if (method == nullptr && id != nullptr &&
      (member(message, {"result"}) != nullptr || member(message, {"error"}) != nullptr)) {
    return;  // the client's answer to a request of ours; none needs reading
  }
  if (id != nullptr && !valid_id(*id)) {
    // Nothing can be answered to that id; null is what says so.
    out.messages.push_back(dump(error_response(
        Json(nullptr), {ErrorCode::InvalidRequest, "the id is neither an integer nor a string"})));
    return;
  }
  if (method == nullptr || !method->is_string()) {
    const char* what = method == nullptr ? "the message has no method" : "method is not a string";
    // A request with an id gets an error. A bad message without one can only be logged.
    if (id != nullptr) {
      out.messages.push_back(dump(error_response(*id, {ErrorCode::InvalidRequest, what})));
    } else {
      out.logs.push_back("a message that is neither a request nor a notification: ignored");
    }
    return;
  }
  // A null value, passed in place of params when a message has none.
  const Json none;
  const Json* params = member(message, {"params"});
  const std::string& name = method->get_ref<const std::string&>();
  // Only a further change may overtake diagnostics that are due.
  if (name != "textDocument/didChange") flush_pending(state, out);
  // Taken after the flush, so diagnostics that were due come before this message's reply. Anything
  // the handler adds comes after it.
  const std::size_t before = out.messages.size();
  if (id == nullptr) {
    notify(state, name, params ? *params : none, out);
    return;
  }
  auto result = answer(state, name, params ? *params : none, out);
  std::string reply;
  if (!result) {
    reply = dump(error_response(*id, result.error()));
  } else if (auto* text = std::get_if<JsonText>(&*result)) {
    // The id is dumped as JSON, and the text result is spliced in unparsed.
    reply = R"({"jsonrpc":"2.0","id":)" + dump(*id) + R"(,"result":)" + text->text + "}";
  } else {
    reply = dump(response(*id, std::move(std::get<Json>(*result))));
  }
  // The response goes before whatever the handler published.
  out.messages.insert(out.messages.begin() + static_cast<std::ptrdiff_t>(before), std::move(reply));
}

void flush_pending(ServerState& state, Outbox& out) {
  // Each pass removes the front uri, either directly for a document closed since it was queued or
  // inside publish_now, so the loop ends.
  while (!state.pending.empty()) {
    const auto found = state.documents.find(state.pending.front());
    if (found == state.documents.end()) {
      state.pending.erase(state.pending.begin());
    } else {
      publish_now(state, found->second, out);
    }
  }
}

void handle_malformed(const Malformed& malformed, Outbox& out) {
  // A body the framing rejected is handled like invalid JSON: an error goes out only when an id
  // can be found.
  if (const auto id = find_id(malformed.bytes)) {
    out.messages.push_back(dump(
        error_response(*id, {ErrorCode::ParseError, "malformed message: " + malformed.reason})));
  } else {
    out.logs.push_back("malformed message (" + malformed.reason + "): skipped");
  }
}

}  // namespace varsmith::lsp
