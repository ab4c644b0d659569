// Hover on a key: its type in the schema and whether the line's value fits,
// or that the schema does not name it.
#pragma once

#include <varsmith/schema.h>
#include "json_access.h"
#include "positions.h"

namespace varsmith::lsp {

/// The Hover result at `at`, or null when it is not on a key or there is no
/// schema.
Json hover(const LineTable& lines, Encoding encoding, Position at, const Schema* schema);

}  // namespace varsmith::lsp
