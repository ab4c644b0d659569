// Which schema an env file is checked against: a "# varsmith: schema=PATH"
// comment in the file itself, else the first entry of the client's
// `varsmith.schemas` setting whose glob patterns match the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "glob.h"
#include "json_access.h"

namespace varsmith::lsp {

/// A schema path with the glob patterns of the env files that use it.
struct SchemaSetting {
  std::string schema;
  std::vector<std::string> patterns;
};
using SchemaSettings = std::vector<SchemaSetting>;

/// The PATH of the first comment line "# varsmith: schema=PATH" (spaces
/// allowed around the parts), as written.
std::optional<std::string_view> schema_comment(std::string_view text);

/// The `schemas` map of a settings object, found under "varsmith" or at the
/// top; nothing when the object names none.
std::optional<SchemaSettings> read_schema_settings(const Json& settings);

/// Where an env file's schema is: the path, as written and resolved, and for
/// a schema comment the offset of its path in the text.
struct SchemaChoice {
  std::string path;
  std::string written;
  std::optional<std::size_t> comment_offset;
};

/// The schema for an env file: from its comment (relative to the file's
/// directory), else from the settings (relative to `root`). `path` is the env
/// file's own path, when it has one; `globs` remembers the patterns' results.
std::optional<SchemaChoice> find_schema(std::string_view text,
                                       const std::optional<std::string>& path,
                                       const SchemaSettings& settings, const std::string& root,
                                       GlobCache& globs);

}  // namespace varsmith::lsp
