// Key/value lines read one at a time, without the parser's all-or-nothing
// rule: while a line is being typed the file does not parse, yet completion,
// hover and the missing-key action still need the keys of the other lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "positions.h"

namespace varsmith::lsp {

/// A key/value line with byte offsets into the document.
struct LinePair {
  std::string_view key;
  std::size_t key_from = 0, key_to = 0;
  std::size_t equals = 0;  // the offset of the first "="
  std::string_view value;  // trimmed and unquoted, as the parser takes it
};

/// The pair on `line`, when it is neither blank, a comment nor malformed.
std::optional<LinePair> pair_on_line(const LineTable& lines, std::size_t line);

/// The keys of every line that holds a pair.
std::unordered_set<std::string_view> keys_of(const LineTable& lines);

}  // namespace varsmith::lsp
