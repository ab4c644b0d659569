// Text bound for a terminal, with the control characters that file names,
// keys and values may hold shown as escapes, so that none can move the
// cursor, retitle or clear the terminal, or split a line in two.
#pragma once

#include <string>
#include <string_view>

#include "os/std_stream.h"

namespace varsmith {

/// Which line feeds escape_controls() leaves as they are.
enum class LineFeeds {
  Kept,     // text of whole lines, each ended by one
  Escaped,  // a piece of one line, such as a path, where one would split it
};

/// `text` with every C0 control character but the tab (and the line feed,
/// where kept) written as `\x` and two hex digits, such as `\x1b`, and every
/// C1 control character (U+0080 to U+009F) as `\u` and four, such as
/// `\u009b`. Everything else, invalid UTF-8 included, stays as it is.
std::string escape_controls(std::string_view text, LineFeeds line_feeds);

/// Writes the lines `text` to `out`: escaped where `terminal`, else every
/// byte as it is.
void write_shown(StdStream& out, bool terminal, std::string_view text);

}  // namespace varsmith
