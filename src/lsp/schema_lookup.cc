/*
 * Looks up a key's type in a schema by binary search, and maps each type to the name a schema file
 * uses for it.
 */
#include "schema_lookup.h"

#include <algorithm>

namespace varsmith::lsp {

std::optional<ValueType> type_of(const Schema& schema, std::string_view key) {
  // lower_bound needs schema.entries sorted by key. Unsorted entries can miss keys that are
  // present.
  const auto found = std::lower_bound(
      schema.entries.begin(), schema.entries.end(), key,
      [](const SchemaEntry& entry, std::string_view wanted) { return entry.key < wanted; });
  if (found == schema.entries.end() || found->key != key) return std::nullopt;
  return found->type;
}

std::string_view type_name(ValueType type) {
  static constexpr std::string_view kNames[] = {"string", "int", "bool"};
  // Indexes by the enumerator's value, so ValueType's values must be 0, 1 and 2, in the order of
  // these names.
  return kNames[static_cast<int>(type)];
}

}  // namespace varsmith::lsp
