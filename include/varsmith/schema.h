// The schema of `check`: the value types, and loading YAML text that maps
// each required key to a type name into a key-ordered Schema.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "varsmith/error.h"

namespace varsmith {

/// The type a value must have.
enum class ValueType { String, Int, Bool };

/// The type named by `name` ("string", "int", "integer", "bool", "boolean",
/// matched after full Unicode lower-casing), or nothing.
std::optional<ValueType> parse_value_type(std::string_view name);

/// What a value of the type looks like, as the report shows it: "any string",
/// "an integer (e.g., 42, -10)" or "true or false".
std::string_view description(ValueType type);

/// One required key and its type.
struct SchemaEntry {
  std::string_view key;
  ValueType type;
};

/// Required keys with their types, each key once, in key order. Its keys point
/// into texts it owns, so a Schema may be moved freely.
class Schema {
 public:
  /// A schema that requires nothing.
  Schema() = default;

  /// A schema of `entries`, in any order; where a key is repeated, its last
  /// type counts.
  static Schema of(const std::vector<std::pair<std::string, ValueType>>& entries);

  /// The required keys, each once, in key order.
  const std::vector<SchemaEntry>& entries() const { return entries_; }

  /// The type required of `key`, if the schema names it.
  std::optional<ValueType> find(std::string_view key) const;

 private:
  friend std::expected<Schema, SchemaError> load_schema_text(std::string_view text);
  /// `entries` must be in key order, each key once, their keys in `texts`.
  Schema(std::unique_ptr<const std::string> texts, std::vector<SchemaEntry> entries);

  std::unique_ptr<const std::string> texts_;
  std::vector<SchemaEntry> entries_;
};

/// Loads schema text held in memory: one YAML document mapping keys to type
/// names. Fails with InvalidUtf8, SchemaParseFailed (YAML or structure) or
/// InvalidSchemaType (the smallest key whose type is unknown).
std::expected<Schema, SchemaError> load_schema_text(std::string_view text);

}  // namespace varsmith
