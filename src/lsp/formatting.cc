/*
 * Computes the single formatting edit. The text is parsed, the formatter renders its entries, and
 * the old and new texts are compared from both ends. Only the whole lines between their common
 * head and common tail are replaced.
 */
#include "formatting.h"

#include <algorithm>

#include <varsmith/error.h>
#include <varsmith/format.h>
#include <varsmith/parser.h>

namespace varsmith::lsp {

std::expected<Json, std::string> format_edits(const LineTable& lines, Encoding encoding) {
  const std::string_view old_text = lines.text();
  auto parsed = parse_env_text(std::string(old_text));
  if (!parsed) return std::unexpected("failed to parse env file: " + message(parsed.error()));
  const std::string new_text = format_entries(parsed->entries);
  if (new_text == old_text) return Json::array();

  // The common head and tail, cut back to whole lines, stay untouched.
  const auto limit = std::min(old_text.size(), new_text.size());
  std::size_t head = 0;
  while (head < limit && old_text[head] == new_text[head]) ++head;
  while (head > 0 && old_text[head - 1] != '\n') --head;
  std::size_t tail = 0;
  // The bound keeps head and tail from overlapping within the shorter text.
  while (tail < limit - head &&
         old_text[old_text.size() - 1 - tail] == new_text[new_text.size() - 1 - tail]) {
    ++tail;
  }
  while (tail > 0 && old_text[old_text.size() - tail - 1] != '\n') --tail;
  const std::size_t old_end = old_text.size() - tail;
  // For the old text "A=1\nB= 2\nC=3\n" and the new text "A=1\nB=2\nC=3\n", the head is cut from 6
  // to 4 and the tail from 6 to 4, so "B= 2\n" becomes "B=2\n".
  return Json::array({Json{{"range", range(lines, head, old_end, encoding)},
                           {"newText", new_text.substr(head, new_text.size() - tail - head)}}});
}

}  // namespace varsmith::lsp
