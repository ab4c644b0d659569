/*
 * Turns a value type into its schema-file name by indexing a fixed table.
 */
#include "type_names.h"

namespace varsmith::lsp {

std::string_view type_name(ValueType type) {
  static constexpr std::string_view kNames[] = {"string", "int", "bool"};
  return kNames[static_cast<int>(type)];
}

}  // namespace varsmith::lsp
