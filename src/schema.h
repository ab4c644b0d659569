// The schema of `check`: the value types, and loading a YAML file that maps
// each required key to a type name into a key-ordered Schema.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace varsmith {

/// The type a value must have.
enum class ValueType { String, Int, Bool };

/// The type named by `name` ("string", "int", "integer", "bool", "boolean",
/// matched after full Unicode lower-casing), or nothing.
std::optional<ValueType> parse_value_type(std::string_view name);

/// What a value of the type looks like, as the report shows it: "any string",
/// "an integer (e.g., 42, -10)" or "true or false".
std::string_view description(ValueType type);

struct SchemaEntry {
  std::string_view key;
  ValueType type;
};

/// Required keys with their types, each key once, in key order. A loaded
/// schema's keys point into `texts`, which it owns and which holds the
/// schema file's scalars in file order, so it may be moved freely; one built
/// by hand may leave `texts` empty and keep its keys alive itself.
struct Schema {
  std::unique_ptr<const std::string> texts;
  std::vector<SchemaEntry> entries;
};

/// Loads schema text held in memory: one YAML document mapping keys to type
/// names. Fails with SchemaReadFailed (not UTF-8), SchemaParseFailed (YAML or
/// structure) or InvalidSchemaType (the smallest key whose type is unknown).
std::expected<Schema, AppError> load_schema_text(std::string_view text);

/// Reads the file at `path` whole and loads it; an unreadable file fails
/// with SchemaReadFailed.
std::expected<Schema, AppError> load_schema(const std::string& path);

}  // namespace varsmith
