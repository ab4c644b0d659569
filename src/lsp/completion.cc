#include "completion.h"

#include <string>

#include "line_pairs.h"
#include "type_names.h"
#include "core/text.h"

namespace varsmith::lsp {
namespace {

constexpr int kKindValue = 12;
constexpr int kKindProperty = 10;

Json item(std::string label, std::string detail, int kind, Json edit_range, std::string insert) {
  Json result{{"label", label},
              {"kind", kind},
              {"textEdit", {{"range", std::move(edit_range)}, {"newText", std::move(insert)}}}};
  if (!detail.empty()) result["detail"] = std::move(detail);
  return result;
}

}  // namespace

Json complete(const LineTable& lines, Encoding encoding, Position at, const Schema* schema) {
  Json items = Json::array();
  if (schema == nullptr) return items;
  const std::size_t offset = lines.offset(at, encoding);
  const std::size_t line = lines.line_of(offset);
  const std::size_t start = lines.start(line);
  const std::string_view before = lines.text().substr(start, offset - start);
  const std::size_t equals = before.find('=');
  const std::string_view typed = trim(before);
  if (!typed.empty() && typed.front() == '#') return items;

  if (equals == std::string_view::npos) {
    // The edit covers what was typed of the key, so keys with any
    // characters replace it whole.
    const std::size_t from =
        typed.empty() ? offset : start + static_cast<std::size_t>(typed.data() - before.data());
    const auto present = keys_of(lines);
    for (const SchemaEntry& entry : schema->entries()) {
      if (present.contains(entry.key)) continue;
      items.push_back(item(std::string(entry.key), std::string(type_name(entry.type)),
                           kKindProperty, range(lines, from, offset, encoding),
                           std::string(entry.key) + "="));
    }
    return items;
  }
  const std::string_view key = trim(before.substr(0, equals));
  if (schema->find(key) != ValueType::Bool) return items;
  const std::size_t from = start + equals + 1;
  for (const char* value : {"true", "false"}) {
    items.push_back(item(value, "bool", kKindValue, range(lines, from, offset, encoding), value));
  }
  return items;
}

}  // namespace varsmith::lsp
