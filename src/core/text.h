// UTF-8 text helpers shared by every module: validation, trimming by the
// Unicode White_Space set, lossy display of raw bytes, and the key order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varsmith {

/// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or code
/// points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

/// The length of the well-formed UTF-8 sequence that starts at `at` (at most
/// four bytes), or 0 when none does.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at);

/// The offset of the first byte that starts no well-formed UTF-8 sequence,
/// or nothing when `bytes` is well-formed.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);

/// The offset where line `index` (from 0) starts, lines ending at line feeds
/// as the parser counts them; the text's size when it has fewer lines.
std::size_t line_start(std::string_view text, std::size_t index);

/// The number of lines in `text`: its line feeds, plus one for a last line
/// without one.
std::size_t count_lines(std::string_view text);

/// `text` without the White_Space characters at both ends (U+0009..U+000D,
/// U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
/// U+205F, U+3000). Expects valid UTF-8.
std::string_view trim(std::string_view text);

/// `bytes` as UTF-8 text, each maximal ill-formed subsequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

/// Key order: bytes compared as unsigned numbers, a prefix first.
/// std::string_view's own comparison already is this order (char_traits<char>
/// compares like memcmp); this names it where the intent matters.
inline bool key_less(std::string_view a, std::string_view b) {
  return a < b;
}

}  // namespace varsmith
