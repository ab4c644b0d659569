#include "schema.h"

#include <algorithm>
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
// last of equal keys (the later in the file) wins, then each type name
// converted. The keys stay where the walk put them, as views into its texts.
std::expected<Schema, AppError> build_schema(YamlEntries read) {
  Schema schema;
  schema.texts = std::make_unique<const std::string>(std::move(read.texts));
  const std::string_view texts = *schema.texts;
  auto text_of = [&](TextRef ref) { return texts.substr(ref.offset, ref.size); };
  const std::vector<YamlEntry>& entries = read.entries;
  auto key_of = [&](std::size_t i) { return text_of(entries[i].key); };

  const std::vector<std::size_t> order = key_order(entries.size(), key_of);
  schema.entries.reserve(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const YamlEntry& entry = entries[order[k]];
    const std::string_view key = text_of(entry.key);
    // Equal keys keep their file order, so the last of them is the winner.
    if (k + 1 < order.size() && key_of(order[k + 1]) == key) continue;
    const std::string_view type_name = text_of(entry.type_name);
    const std::optional<ValueType> type = parse_value_type(type_name);
    if (!type) {
      return std::unexpected(
          CheckError{InvalidSchemaType{std::string(type_name), std::string(key)}});
    }
    schema.entries.push_back({key, *type});
  }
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
  const std::string lowered = to_lower(name);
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
  return build_schema(std::move(*read));
}

std::expected<Schema, AppError> load_schema(const std::string& path) {
  // The file's text goes once it is read, before the sort needs memory.
  auto read = [&]() -> std::expected<YamlEntries, AppError> {
    const auto content = read_file(path);
    if (!content) return std::unexpected(CheckError{SchemaReadFailed{content.error()}});
    return read_schema_entries(*content);
  }();
  if (!read) return std::unexpected(std::move(read.error()));
  return build_schema(std::move(*read));
}

}  // namespace varsmith
