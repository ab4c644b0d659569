/*
 * Escapes control characters byte by byte so that text can be shown on a terminal. write_shown
 * applies that escape only when the output is a terminal.
 */
#include "cli/terminal_text.h"

namespace varsmith {
namespace {

constexpr std::string_view kHex = "0123456789abcdef";

bool is_c0_shown_as_is(unsigned char c, LineFeeds line_feeds) {
  return c == '\t' || (c == '\n' && line_feeds == LineFeeds::Kept);
}

}  // namespace

std::string escape_controls(std::string_view text, LineFeeds line_feeds) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Example: the byte 0x1b becomes \x1b, its high nibble 1 and low nibble b looked up in kHex.
    if (c < 0x20 && !is_c0_shown_as_is(c, line_feeds)) {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 0xf];
    } else if (c == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // U+0080 to U+009F, in UTF-8 the lead byte 0xc2 and one of 0x80 to 0x9f.
      const auto low = static_cast<unsigned char>(text[i + 1]);
      shown += "\\u00";
      shown += kHex[low >> 4];
      shown += kHex[low & 0xf];
      // Skips the continuation byte already written in the escape. A 0xc2 at the very end, or
      // before any other byte, is copied as it is.
      ++i;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

void write_shown(StdStream& out, bool terminal, std::string_view text) {
  if (terminal) {
    out.write(escape_controls(text, LineFeeds::Kept));
  } else {
    out.write(text);
  }
}

}  // namespace varsmith
