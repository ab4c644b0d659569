#include "schema.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "casemap.h"
#include "io.h"
#include "key_order.h"
#include "text.h"
#include "yaml_walk.h"

namespace varsmith {
namespace {

struct AcceptedName {
  std::string_view name;
  ValueType type;
};

constexpr AcceptedName kAcceptedNames[] = {
    {"string", ValueType::String}, {"int", ValueType::Int},      {"integer", ValueType::Int},
    {"bool", ValueType::Bool},     {"boolean", ValueType::Bool},
};

// The number of characters of the longest accepted name (all are ASCII).
constexpr std::size_t kLongestTypeName = [] {
  std::size_t longest = 0;
  for (const AcceptedName& accepted : kAcceptedNames) {
    longest = std::max(longest, accepted.name.size());
  }
  return longest;
}();

// The number of characters in UTF-8 `text`, counted up to one past `limit`.
std::size_t count_characters_up_to(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (unsigned char byte : text) {
    if ((byte & 0xC0) != 0x80 && ++count > limit) break;
  }
  return count;
}

// The schema of the walk's entries: sorted once into key order, where the
// last of equal keys (the later in the file) wins, with each type name
// converted.
std::expected<Schema, AppError> build_schema(const YamlEntries& read) {
  const std::vector<YamlEntry>& entries = read.entries;
  // Every type name is converted in file order, where the texts are read in
  // one sweep; in key order they would be read all over the walk's texts.
  std::vector<std::optional<ValueType>> types;
  types.reserve(entries.size());
  for (const YamlEntry& entry : entries)
    types.push_back(parse_value_type(read.text(entry.type_name)));
  const std::vector<std::size_t> order =
      key_order(entries.size(), [&](std::size_t i) { return read.text(entries[i].key); });

  // The winners' keys are copied in key order, so that validation reads them
  // in one sweep and the walk's texts can go. Distinct keys come from
  // distinct scalars, so the walk's texts are room enough, and the string
  // never moves: the views into it stay valid.
  auto keys = std::make_unique<std::string>();
  keys->reserve(read.texts.size());
  Schema schema;
  schema.entries.reserve(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    const std::string_view key = read.text(entries[i].key);
    // Equal keys keep their file order, so the last of a run is its winner.
    if (k + 1 < order.size() && read.text(entries[order[k + 1]].key) == key) continue;
    // The first winner in key order whose type name names no type fails.
    if (!types[i]) {
      return std::unexpected(CheckError{
          InvalidSchemaType{std::string(read.text(entries[i].type_name)), std::string(key)}});
    }
    assert(keys->size() + key.size() <= keys->capacity());
    const std::size_t at = keys->size();
    keys->append(key);
    schema.entries.push_back({std::string_view(*keys).substr(at), *types[i]});
  }
  schema.texts = std::move(keys);
  return schema;
}

// The root mapping's entries of schema text, as AppError on failure.
std::expected<YamlEntries, AppError> read_schema_entries(std::string_view text) {
  if (!is_valid_utf8(text)) {
    return std::unexpected(CheckError{SchemaReadFailed{IoError::invalid_utf8()}});
  }
  auto read = read_yaml_entries(text);
  if (!read) return std::unexpected(CheckError{SchemaParseFailed{std::move(read.error())}});
  return std::move(*read);
}

}  // namespace

std::optional<ValueType> parse_value_type(std::string_view name) {
  // Lower-casing never turns a character into none, so a name of more
  // characters than the longest accepted one cannot match; this keeps huge
  // names from being lower-cased in full.
  if (count_characters_up_to(name, kLongestTypeName) > kLongestTypeName) return std::nullopt;
  // Nearly every name is short ASCII, lower-cased here in place; any other
  // goes through full Unicode lower-casing.
  char ascii[kLongestTypeName];
  std::size_t length = 0;
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) break;
    ascii[length++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string other = length == name.size() ? std::string() : to_lower(name);
  const std::string_view lowered = length == name.size() ? std::string_view(ascii, length) : other;
  for (const AcceptedName& accepted : kAcceptedNames) {
    if (lowered == accepted.name) return accepted.type;
  }
  return std::nullopt;
}

std::string_view description(ValueType type) {
  switch (type) {
    case ValueType::String:
      return "any string";
    case ValueType::Int:
      return "an integer (e.g., 42, -10)";
    case ValueType::Bool:
      return "true or false";
  }
  return "";
}

std::expected<Schema, AppError> load_schema_text(std::string_view text) {
  auto read = read_schema_entries(text);
  if (!read) return std::unexpected(std::move(read.error()));
  return build_schema(*read);
}

std::expected<Schema, AppError> load_schema(const std::string& path) {
  // The file's text goes once it is read, before the sort needs memory.
  auto read = [&]() -> std::expected<YamlEntries, AppError> {
    const auto content = read_file(path);
    if (!content) return std::unexpected(CheckError{SchemaReadFailed{content.error()}});
    return read_schema_entries(*content);
  }();
  if (!read) return std::unexpected(std::move(read.error()));
  return build_schema(*read);
}

}  // namespace varsmith
