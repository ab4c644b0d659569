#include "varsmith/schema.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "core/casemap.h"
#include "core/key_order.h"
#include "core/text.h"
#include "core/yaml_walk.h"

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
// converted. The schema keeps the walk's texts, and its keys point into them:
// every allocation here is paid for in page faults, so no key is copied.
std::expected<std::vector<SchemaEntry>, SchemaError> schema_entries(
    std::string_view texts, const std::vector<YamlEntry>& entries) {
  auto text_of = [&](TextRef ref) { return texts.substr(ref.offset, ref.size); };
  auto key_of = [&](std::size_t i) { return text_of(entries[i].key); };
  // Every type name is converted in file order, where the texts are read in
  // one sweep; in key order they would be read all over the walk's texts.
  std::vector<std::optional<ValueType>> types;
  types.reserve(entries.size());
  for (const YamlEntry& entry : entries)
    types.push_back(parse_value_type(text_of(entry.type_name)));
  const std::vector<std::size_t> last = last_of_each_key(entries.size(), key_of);
  std::vector<SchemaEntry> schema;
  schema.reserve(last.size());
  for (std::size_t i : last) {
    const std::string_view key = key_of(i);
    // The first winner in key order whose type name names no type fails.
    if (!types[i]) {
      return std::unexpected(
          InvalidSchemaType{std::string(text_of(entries[i].type_name)), std::string(key)});
    }
    schema.push_back({key, *types[i]});
  }
  return schema;
}

// The root mapping's entries of schema text.
std::expected<YamlEntries, SchemaError> read_schema_entries(std::string_view text) {
  if (!is_valid_utf8(text)) return std::unexpected(InvalidUtf8{});
  auto read = read_yaml_entries(text);
  if (!read) return std::unexpected(SchemaParseFailed{std::move(read.error())});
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

Schema::Schema(std::unique_ptr<const std::string> texts, std::vector<SchemaEntry> entries)
    : texts_(std::move(texts)), entries_(std::move(entries)) {
  assert(std::adjacent_find(entries_.begin(), entries_.end(),
                            [](const SchemaEntry& a, const SchemaEntry& b) {
                              return a.key >= b.key;
                            }) == entries_.end());
}

Schema Schema::of(const std::vector<std::pair<std::string, ValueType>>& entries) {
  std::string joined;
  for (const auto& [key, type] : entries) joined += key;
  auto texts = std::make_unique<const std::string>(std::move(joined));
  std::vector<SchemaEntry> keyed;
  keyed.reserve(entries.size());
  std::size_t at = 0;
  for (const auto& [key, type] : entries) {
    keyed.push_back({std::string_view(*texts).substr(at, key.size()), type});
    at += key.size();
  }
  std::vector<SchemaEntry> unique;
  for (std::size_t i :
       last_of_each_key(keyed.size(), [&](std::size_t k) { return keyed[k].key; })) {
    unique.push_back(keyed[i]);
  }
  return Schema(std::move(texts), std::move(unique));
}

std::optional<ValueType> Schema::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const SchemaEntry& e, std::string_view k) { return e.key < k; });
  if (it == entries_.end() || it->key != key) return std::nullopt;
  return it->type;
}

std::expected<Schema, SchemaError> load_schema_text(std::string_view text) {
  auto read = read_schema_entries(text);
  if (!read) return std::unexpected(std::move(read.error()));
  // The texts move first: a short string's characters live inside it, and
  // the keys must point at where they stay.
  auto texts = std::make_unique<const std::string>(std::move(read->texts));
  auto entries = schema_entries(*texts, read->entries);
  if (!entries) return std::unexpected(std::move(entries.error()));
  return Schema(std::move(texts), std::move(*entries));
}

}  // namespace varsmith
