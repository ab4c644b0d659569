// The documents the client has open: their text as the editor holds it,
// kept up to date by the client's changes, applied in place.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json_access.h"
#include "positions.h"

namespace varsmith::lsp {

struct Document {
  std::string uri;
  std::string language_id;
  std::int64_t version = 0;
  std::string text;
  std::optional<std::string> path;
  bool env = false;
  std::optional<std::string> schema;  // the path it was last checked against
};

/// The open documents by URI.
using Documents = std::map<std::string, Document, std::less<>>;

/// Whether a document of this language id and URI is an env file: language
/// "dotenv", or a file named ".env", ".env.*" or "*.env".
bool is_env_document(std::string_view language_id, std::string_view uri);

/// The open document whose file is at `path`, or null.
const Document* document_at_path(const Documents& documents, std::string_view path);

/// Applies one content change to `text`: the whole text, or a range of it
/// replaced. False, with `text` as it was, when the change is malformed.
bool apply_change(std::string& text, const Json& change, Encoding encoding);

}  // namespace varsmith::lsp
