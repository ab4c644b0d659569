// Completion: at the start of a line, the schema's keys that the file lacks;
// after "KEY=" for a boolean key, its two values.
#pragma once

#include <varsmith/schema.h>
#include "json_access.h"
#include "positions.h"

namespace varsmith::lsp {

/// The CompletionItem array at `at`; `schema` may be null.
Json complete(const LineTable& lines, Encoding encoding, Position at, const Schema* schema);

}  // namespace varsmith::lsp
