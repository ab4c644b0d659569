// The core's failures: text that is not UTF-8, an env line that is no line of
// the grammar, and a schema that is no schema. Plain values, each with the
// message an editor or a caller of the library may show.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace varsmith {

/// The text given was not valid UTF-8.
struct InvalidUtf8 {
  bool operator==(const InvalidUtf8&) const = default;
};

/// The first line of an env file that is neither a pair, a comment nor blank.
struct InvalidLine {
  /// Counted from 1 over every line of the file.
  std::uint64_t line = 0;
  /// The line as it stands, untrimmed, without its line ending.
  std::string content;
  bool operator==(const InvalidLine&) const = default;
};

/// Why an env text could not be parsed.
using EnvParseError = std::variant<InvalidUtf8, InvalidLine>;

/// A schema YAML failure, already composed as the text that follows
/// "failed to parse schema YAML: ".
struct YamlError {
  std::string text;
};

/// The schema text is not YAML, or not one mapping of keys to type names.
struct SchemaParseFailed {
  YamlError yaml_error;
};

/// A schema value names no known type.
struct InvalidSchemaType {
  std::string type_name;
  std::string key;
};

/// Why a schema text could not be loaded.
using SchemaError = std::variant<InvalidUtf8, SchemaParseFailed, InvalidSchemaType>;

/// "not valid UTF-8", or "invalid line format at line N: " and the line.
std::string message(const EnvParseError& error);

/// "schema is not valid UTF-8", "failed to parse schema YAML: " and the YAML
/// error, or "invalid type 'T' for key 'K' (expected: string, int, bool)".
std::string message(const SchemaError& error);

}  // namespace varsmith
