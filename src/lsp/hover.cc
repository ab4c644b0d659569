/*
 * Builds the hover for the key under the cursor: pair_on_line finds the line's pair, the client
 * position becomes a byte offset, and the schema's type for the key picks a fits, does-not-fit or
 * not-in-schema message.
 */
#include "hover.h"

#include <string>

#include <varsmith/check.h>
#include "line_pairs.h"

namespace varsmith::lsp {

Json hover(const LineTable& lines, Encoding encoding, Position at, const Schema* schema) {
  if (schema == nullptr || at.line >= lines.line_count()) return nullptr;
  const auto pair = pair_on_line(lines, at.line);
  if (!pair) return nullptr;
  const std::size_t offset = lines.offset(at, encoding);
  // Both ends are inclusive, so a cursor just after the key's last character still hovers it.
  if (offset < pair->key_from || offset > pair->key_to) return nullptr;

  const std::string key(pair->key);
  std::string text;
  if (const auto type = schema->find(pair->key)) {
    text = key + ": " + std::string(type_name(*type)) + " in the schema; ";
    text += fits(*type, pair->value)
                ? "the value fits"
                : "the value does not fit (expected " + std::string(description(*type)) + ")";
  } else {
    text = key + " is not in the schema";
  }
  return Json{{"contents", {{"kind", "plaintext"}, {"value", text}}},
              {"range", range(lines, pair->key_from, pair->key_to, encoding)}};
}

}  // namespace varsmith::lsp
