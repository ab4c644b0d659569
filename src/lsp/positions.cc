/*
 * Maps between byte offsets and client positions. LineTable records each line start once, and
 * line_of finds a line by binary search over them. units and step_at count characters in UTF-16
 * units or UTF-8 bytes to turn a column into bytes or back.
 */
#include "positions.h"

#include <algorithm>
#include <cassert>

#include "core/text.h"

namespace varsmith::lsp {
namespace {

// One character's bytes and its code units in `encoding`.
struct Step {
  std::size_t bytes;
  std::size_t units;
};

Step step_at(std::string_view bytes, std::size_t at, Encoding encoding) {
  const std::size_t length = utf8_sequence_length(bytes, at);
  // An invalid byte is one byte and one unit, as units counts it.
  if (length == 0) return {1, 1};
  if (encoding == Encoding::Utf8) return {length, length};
  // In UTF-16 only a four-byte sequence needs a surrogate pair, so an emoji counts 2 units and "é"
  // (two bytes) counts 1.
  return {length, length == 4 ? 2u : 1u};
}

}  // namespace

std::size_t units(std::string_view bytes, Encoding encoding) {
  if (encoding == Encoding::Utf8) return bytes.size();
  std::size_t count = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {  // the common case, one unit
      ++count;
      ++at;
      continue;
    }
    const Step step = step_at(bytes, at, encoding);
    at += step.bytes;
    count += step.units;
  }
  return count;
}

LineTable::LineTable(std::string_view text) : text_(text) {
  starts_.push_back(0);
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\n') {
      starts_.push_back(at + 1);
    } else if (c == '\r') {
      // "\r\n" is one line end: the "\n" is skipped so the next line starts after both bytes.
      if (at + 1 < text.size() && text[at + 1] == '\n') ++at;
      starts_.push_back(at + 1);
    }
  }
}

std::size_t LineTable::end(std::size_t line) const {
  assert(line < starts_.size());
  if (line + 1 == starts_.size()) return text_.size();
  // The byte before the next start is the terminator. For "a\r\nb" the next start is 3, so end is
  // 2, the "\n". Because text[1] is "\r", end steps back to 1.
  std::size_t end = starts_[line + 1] - 1;
  if (text_[end] == '\n' && end > starts_[line] && text_[end - 1] == '\r') --end;
  return end;
}

std::string_view LineTable::line_text(std::size_t line) const {
  return text_.substr(start(line), end(line) - start(line));
}

std::size_t LineTable::line_of(std::size_t offset) const {
  // upper_bound gives the first start past offset, so the line is the one before it; an offset
  // equal to a start belongs to that line.
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return static_cast<std::size_t>(after - starts_.begin()) - 1;
}

Position LineTable::position(std::size_t offset, Encoding encoding) const {
  offset = std::min(offset, text_.size());
  const std::size_t line = line_of(offset);
  const std::size_t column = units(text_.substr(starts_[line], offset - starts_[line]), encoding);
  return {static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column)};
}

std::size_t LineTable::offset(Position position, Encoding encoding) const {
  if (position.line >= starts_.size()) return text_.size();
  const std::size_t begin = starts_[position.line];
  const std::size_t stop = end(position.line);
  std::size_t at = begin;
  std::size_t counted = 0;
  while (at < stop) {
    // Cutting the text at the line's end keeps step_at from reading a sequence across the
    // terminator.
    const Step step = step_at(text_.substr(0, stop), at, encoding);
    // With character 1 on a line that opens with an emoji (2 units), 0 + 2 > 1, so the offset
    // stays at the emoji's first byte.
    if (counted + step.units > position.character) break;
    counted += step.units;
    at += step.bytes;
  }
  return at;
}

Json to_json(Position position) {
  return Json{{"line", position.line}, {"character", position.character}};
}

Json range(const LineTable& lines, std::size_t from, std::size_t to, Encoding encoding) {
  return Json{{"start", to_json(lines.position(from, encoding))},
              {"end", to_json(lines.position(to, encoding))}};
}

}  // namespace varsmith::lsp
