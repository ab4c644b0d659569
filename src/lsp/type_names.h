// The short names of the value types, as a schema file writes them.
#pragma once

#include <string_view>

#include <varsmith/schema.h>

namespace varsmith::lsp {

/// "string", "int" or "bool", the names a schema file uses.
std::string_view type_name(ValueType type);

}  // namespace varsmith::lsp
