// Looking a key up in a loaded schema, and the short names of the types.
#pragma once

#include <optional>
#include <string_view>

#include "schema.h"

namespace varsmith::lsp {

std::optional<ValueType> type_of(const Schema& schema, std::string_view key);

/// "string", "int" or "bool", the names a schema file uses.
std::string_view type_name(ValueType type);

}  // namespace varsmith::lsp
