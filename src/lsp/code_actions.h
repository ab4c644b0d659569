// Code actions: "Add the missing keys" and "Format the file".
#pragma once

#include <string_view>

#include <varsmith/schema.h>
#include "json_access.h"
#include "positions.h"

namespace varsmith::lsp {

/// The CodeAction array for the document at `uri`; `only` is the client's
/// list of wanted kinds (null for all); `schema` may be null.
Json code_actions(std::string_view uri, const LineTable& lines, Encoding encoding,
                  const Schema* schema, const Json* only);

}  // namespace varsmith::lsp
