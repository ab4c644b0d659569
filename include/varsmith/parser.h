// The env file parser: one text, split into lines, each parsed once into a
// key/value pair, a comment or a blank line, plus the key-ordered values.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "varsmith/error.h"

namespace varsmith {

/// A key/value line: the trimmed key and the trimmed, unquoted value.
struct KeyValue {
  std::string_view key;
  std::string_view value;
};
/// A comment line, whole and untrimmed.
struct Comment {
  std::string_view text;
};
/// An empty or whitespace-only line.
struct Blank {};

using EnvEntry = std::variant<KeyValue, Comment, Blank>;

/// Every line of a file, in file order.
using EnvEntries = std::vector<EnvEntry>;
/// One pair per distinct key, in key order.
using EnvValues = std::vector<KeyValue>;

/// One parsed env file, always whole: every line in `entries` and every key in
/// `values`. Every view points into `text`, which the file owns, so an EnvFile
/// may be moved freely but its views live only as long as it does.
struct EnvFile {
  std::unique_ptr<const std::string> text;
  /// Every line of the file, in file order.
  EnvEntries entries;
  /// One pair per distinct key, in key order; a repeated key keeps its last value.
  EnvValues values;

  /// The value of `key`, if the file has it.
  std::optional<std::string_view> find(std::string_view key) const;
};

/// The lines of an env file and nothing else, for a caller that writes them
/// out again (the formatter): the same `text` and `entries` as an EnvFile's,
/// without the cost of putting the values in key order.
struct EnvLines {
  std::unique_ptr<const std::string> text;
  EnvEntries entries;
};

/// The values of an env file and nothing else, for a caller that compares
/// them (diff, check): the same `text` and `values` as an EnvFile's, without
/// a list of every line.
struct EnvKeyValues {
  std::unique_ptr<const std::string> text;
  /// One pair per distinct key, in key order; a repeated key keeps its last value.
  EnvValues values;
  /// The value of `key`, if the file has it.
  std::optional<std::string_view> find(std::string_view key) const;
};

/// The value without one outer pair of matching quotes (" or ').
std::string_view strip_quotes(std::string_view value);

/// Parses env file content held in memory. Fails with InvalidUtf8 when it is
/// not valid UTF-8, or InvalidLine for the first malformed line.
std::expected<EnvFile, EnvParseError> parse_env_text(std::string text);

/// Parses as parse_env_text does, failing alike, and keeps only the lines.
std::expected<EnvLines, EnvParseError> parse_env_lines(std::string text);

/// Parses as parse_env_text does, failing alike, and keeps only the values.
std::expected<EnvKeyValues, EnvParseError> parse_env_values(std::string text);

}  // namespace varsmith
