// The diagnostics of one env file: the parser's error, or, for a file that
// parses, what `check` would report against its schema, each on the range
// it concerns, and hints on lines whose value a later line overrides.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <varsmith/error.h>
#include <varsmith/schema.h>
#include "positions.h"
#include "schema_cache.h"

namespace varsmith::lsp {

/// Appends the JSON text of the protocol's Diagnostic array for the
/// document to `out`; `schema` is null when it has none.
void diagnose(std::string& out, const LineTable& lines, Encoding encoding,
              const SchemaLookup* schema);


}  // namespace varsmith::lsp
