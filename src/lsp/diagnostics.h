// The diagnostics of one env file: the parser's error, or, for a file that
// parses, what `check` would report against its schema, each on the range
// it concerns, and hints on lines whose value a later line overrides.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "error.h"
#include "json_access.h"
#include "positions.h"
#include "schema.h"

namespace varsmith::lsp {

/// The schema an env file is checked against, or why it could not be loaded.
using LoadedSchema = std::expected<Schema, AppError>;

/// The protocol Diagnostic array for `text`; `schema` is null when the file
/// has none.
Json diagnose(const LineTable& lines, Encoding encoding, const LoadedSchema* schema);

/// The byte offset of the first byte that is not part of well-formed UTF-8.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);

}  // namespace varsmith::lsp
