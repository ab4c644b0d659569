/*
 * Answers a completion request by writing the JSON text directly. The text from the start of the
 * cursor's line up to the cursor decides the case. A comment line gets nothing, and a line with no
 * '=' gets the schema keys the file lacks. A line whose key the schema types as Bool gets "true"
 * and "false". Each item carries a textEdit over the typed part, and its range is turned into
 * positions through the line table in the client's encoding.
 */
#include "completion.h"

#include <string_view>

#include "core/text.h"
#include "json_text.h"
#include "line_pairs.h"
#include "type_names.h"

namespace varsmith::lsp {
namespace {

// The protocol's CompletionItemKind numbers for Value and Property.
constexpr int kKindValue = 12;
constexpr int kKindProperty = 10;

void append_position(std::string& out, Position at) {
  out.append("{\"line\":");
  append_json_number(out, at.line);
  out.append(",\"character\":");
  append_json_number(out, at.character);
  out.push_back('}');
}

// One CompletionItem whose edit puts `insert` (then `suffix`) over `range`.
void append_item(std::string& out, std::string_view label, std::string_view detail, int kind,
                 const std::string& range, std::string_view suffix) {
  // The output always starts with "[", so only the first item sees '[' as the last character and
  // goes without a leading comma.
  if (out.back() != '[') out.push_back(',');
  out.append("{\"label\":");
  append_json_string(out, label);
  out.append(",\"kind\":");
  append_json_number(out, kind);
  if (!detail.empty()) {
    out.append(",\"detail\":");
    append_json_string(out, detail);
  }
  // The newText string is opened here and its escaped content is written piece by piece, the label
  // and then the suffix.
  out.append(",\"textEdit\":{\"range\":").append(range).append(",\"newText\":\"");
  append_json_string_content(out, label);
  append_json_string_content(out, suffix);
  out.append("\"}}");
}

std::string range_text(const LineTable& lines, std::size_t from, std::size_t to, Encoding encoding) {
  std::string out = "{\"start\":";
  append_position(out, lines.position(from, encoding));
  out.append(",\"end\":");
  append_position(out, lines.position(to, encoding));
  out.push_back('}');
  return out;
}

}  // namespace

std::string complete(const LineTable& lines, Encoding encoding, Position at, const Schema* schema) {
  std::string out = "[";
  if (schema == nullptr) return out.append("]");
  const std::size_t offset = lines.offset(at, encoding);
  const std::size_t line = lines.line_of(offset);
  const std::size_t start = lines.start(line);
  const std::string_view before = lines.text().substr(start, offset - start);
  const std::size_t equals = before.find('=');
  const std::string_view typed = trim(before);
  // A line whose first non-blank character is '#' is a comment and gets no items.
  if (!typed.empty() && typed.front() == '#') return out.append("]");

  if (equals == std::string_view::npos) {
    // The edit covers what was typed of the key, so keys with any
    // characters replace it whole.
    const std::size_t from =
        typed.empty() ? offset : start + static_cast<std::size_t>(typed.data() - before.data());
    const std::string range = range_text(lines, from, offset, encoding);
    const auto present = keys_of(lines);
    const auto wanted = [&](const SchemaEntry& entry) { return !present.contains(entry.key); };
    // The count stops at kMaxCompletionItems + 1, so a huge schema is never counted through.
    std::size_t candidates = 0;
    for (const SchemaEntry& entry : schema->entries()) {
      if (wanted(entry) && ++candidates > kMaxCompletionItems) break;
    }
    const bool incomplete = candidates > kMaxCompletionItems;
    std::size_t written = 0;
    for (const SchemaEntry& entry : schema->entries()) {
      // Only an incomplete list is narrowed to keys starting with what was typed; a complete one
      // sends every missing key and the client filters.
      if (!wanted(entry) || (incomplete && !entry.key.starts_with(typed))) continue;
      // The post-increment lets exactly kMaxCompletionItems items through before the break.
      if (written++ == kMaxCompletionItems) break;
      append_item(out, entry.key, type_name(entry.type), kKindProperty, range, "=");
    }
    out.push_back(']');
    if (!incomplete) return out;
    return "{\"isIncomplete\":true,\"items\":" + out + "}";
  }
  const std::string_view key = trim(before.substr(0, equals));
  // Any key whose schema type is not Bool gets no value items.
  if (schema->find(key) != ValueType::Bool) return out.append("]");
  // The range starts right after '=', so whatever value was already typed is replaced.
  const std::string range = range_text(lines, start + equals + 1, offset, encoding);
  for (const std::string_view value : {"true", "false"}) {
    append_item(out, value, "bool", kKindValue, range, "");
  }
  return out.append("]");
}

}  // namespace varsmith::lsp
