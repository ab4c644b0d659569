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
#include "documents.h"
#include "framing.h"
#include "json_access.h"
#include "positions.h"
#include "schema_cache.h"
#include "schema_source.h"

namespace varsmith::lsp {

/// What one message in produced: messages as JSON text, and log lines.
struct Outbox {
  std::vector<std::string> messages;
  std::vector<std::string> logs;
  std::optional<int> exit_status;
};

enum class Lifecycle { Uninitialized, Running, ShutDown };

struct ServerState {
  Lifecycle lifecycle = Lifecycle::Uninitialized;
  Encoding encoding = Encoding::Utf16;
  std::string root;
  std::vector<std::string> folders;  // where schemas may be read from
  SchemaSettings settings;
  GlobCache globs;
  bool watch_files = false;
  std::int64_t next_request_id = 1;
  Documents documents;
  SchemaCache schemas;
  // Documents whose diagnostics are due, published once no further change
  // of theirs is waiting; set while a change is applied.
  std::vector<std::string> pending;
  bool deferring = false;
};

/// Handles one message body. The diagnostics of a change wait for
/// flush_pending, so that a run of changes publishes once, for the last.
void handle_body(ServerState& state, std::string_view body, Outbox& out);

/// Publishes the diagnostics that changes left due. The entry point calls it
/// when no further message is waiting; any message but a change does first.
void flush_pending(ServerState& state, Outbox& out);

/// Handles bytes that could not be framed.
void handle_malformed(const Malformed& malformed, Outbox& out);

}  // namespace varsmith::lsp
