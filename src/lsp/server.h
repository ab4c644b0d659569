// The language server's state and dispatch: the lifecycle, the open
// documents, the settings, the loaded schemas, and one handler per method.
// It does no I/O of its own but read schema files: each message in gives
// the messages and log lines out, and at "exit" the status to end with.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "framing.h"
#include "json_access.h"
#include "positions.h"
#include "schema_source.h"

namespace varsmith::lsp {

/// What one message in produced: messages as JSON text, and log lines.
struct Outbox {
  std::vector<std::string> messages;
  std::vector<std::string> logs;
  std::optional<int> exit_status;
};

struct Document {
  std::string uri;
  std::string language_id;
  std::int64_t version = 0;
  std::string text;
  std::optional<std::string> path;
  bool env = false;
  std::optional<std::string> schema;  // the path it was last checked against
};

enum class Lifecycle { Uninitialized, Running, ShutDown };

struct ServerState {
  Lifecycle lifecycle = Lifecycle::Uninitialized;
  Encoding encoding = Encoding::Utf16;
  std::string root;
  SchemaSettings settings;
  GlobCache globs;
  bool watch_files = false;
  std::int64_t next_request_id = 1;
  std::map<std::string, Document, std::less<>> documents;
  std::map<std::string, LoadedSchema, std::less<>> schemas;
};

/// Handles one message body.
void handle_body(ServerState& state, std::string_view body, Outbox& out);

/// Handles bytes that could not be framed.
void handle_malformed(const Malformed& malformed, Outbox& out);

/// Whether a document of this language id and URI is an env file: language
/// "dotenv", or a file named ".env", ".env.*" or "*.env".
bool is_env_document(std::string_view language_id, std::string_view uri);

}  // namespace varsmith::lsp
