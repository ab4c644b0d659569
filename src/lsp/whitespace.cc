/*
 * Trims White_Space from both ends of UTF-8 text, decoding one character at a time at each end; a
 * malformed sequence stops the trim on that side.
 */
#include "whitespace.h"

#include <cstdint>

#include "positions.h"

namespace varsmith::lsp {
namespace {

bool white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point of the well-formed sequence of `length` bytes at `at`.
std::uint32_t decode(std::string_view text, std::size_t at, std::size_t length) {
  // Keeps the lead byte's payload bits by sequence length: E2 80 83 gives (0xE2 & 0x0F) << 12 | 0
  // << 6 | 3 = U+2003.
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  std::uint32_t c = static_cast<unsigned char>(text[at]) & kLeadMask[length];
  for (std::size_t i = 1; i < length; ++i) {
    c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  return c;
}

}  // namespace

std::string_view trim_space(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = utf8_sequence_length(text, 0);
    if (length == 0 || !white_space(decode(text, 0, length))) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // The last character starts at most three bytes before the end.
    std::size_t start = text.size() - 1;
    // Backs over continuation bytes (10xxxxxx) to the last character's lead byte.
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const std::size_t length = utf8_sequence_length(text, start);
    // A sequence that does not end exactly at the text's end means a malformed tail, so trimming
    // stops.
    if (length != text.size() - start || !white_space(decode(text, start, length))) break;
    text.remove_suffix(length);
  }
  return text;
}

}  // namespace varsmith::lsp
