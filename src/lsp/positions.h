// Positions as the client counts them: lines end at "\r\n", "\n" or a lone
// "\r" (whatever the parser counts as a line), and a column
// in UTF-16 code units (the protocol's default) or in UTF-8 bytes, converted
// from and to byte offsets into the document's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "json_access.h"

namespace varsmith::lsp {

enum class Encoding { Utf16, Utf8 };

struct Position {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
};

/// Where each line of a text starts. The text must outlive the table.
class LineTable {
 public:
  explicit LineTable(std::string_view text);

  std::size_t line_count() const { return starts_.size(); }
  /// The byte offset of the line's first byte.
  std::size_t start(std::size_t line) const { return starts_[line]; }
  /// The byte offset of the line's end, before its "\r\n", "\n" or "\r".
  std::size_t end(std::size_t line) const;
  /// The line's text without its line ending.
  std::string_view line_text(std::size_t line) const;
  /// The line that holds the byte at `offset` (the last line for the end).
  std::size_t line_of(std::size_t offset) const;

  Position position(std::size_t offset, Encoding encoding) const;
  /// The byte offset of a client's position; past the end of a line it is the
  /// line's end, inside a character it is that character's start.
  std::size_t offset(Position position, Encoding encoding) const;

  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;
};

/// The number of code units of `bytes` in `encoding`; a byte that starts no
/// well-formed UTF-8 sequence counts as one unit.
std::size_t units(std::string_view bytes, Encoding encoding);

Json to_json(Position position);
/// A protocol Range of two byte offsets.
Json range(const LineTable& lines, std::size_t from, std::size_t to, Encoding encoding);

}  // namespace varsmith::lsp
