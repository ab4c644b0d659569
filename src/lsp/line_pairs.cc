/*
 * Reads a pair from a single line with no parser state. Blank and comment lines give nothing, the
 * key is the trimmed text before the first "=", and offsets become document-wide by adding the
 * line's start.
 */
#include "line_pairs.h"

#include <varsmith/parser.h>
#include "core/text.h"

namespace varsmith::lsp {

std::optional<LinePair> pair_on_line(const LineTable& lines, std::size_t line) {
  const std::string_view text = lines.line_text(line);
  const std::string_view trimmed = trim(text);
  if (trimmed.empty() || trimmed.front() == '#') return std::nullopt;
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view key = trim(text.substr(0, equals));
  if (key.empty()) return std::nullopt;
  const std::size_t start = lines.start(line);
  // The key view lies within the line's text, so the pointer difference is its byte column, e.g. 2
  // for "  FOO=1".
  const auto key_from = start + static_cast<std::size_t>(key.data() - text.data());
  return LinePair{key, key_from, key_from + key.size(), start + equals,
                  strip_quotes(trim(text.substr(equals + 1)))};
}

std::unordered_set<std::string_view> keys_of(const LineTable& lines) {
  // The views point into the table's text and are valid only while it lives; a key repeated on
  // several lines is held once.
  std::unordered_set<std::string_view> keys;
  for (std::size_t line = 0; line < lines.line_count(); ++line) {
    if (const auto pair = pair_on_line(lines, line)) keys.insert(pair->key);
  }
  return keys;
}

}  // namespace varsmith::lsp
