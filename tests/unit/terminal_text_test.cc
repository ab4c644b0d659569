#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace varsmith {
namespace {

TEST(EscapeControls, ShowsC0AndC1ControlsAndNothingElse) {
  struct Case {
    std::string text;
    LineFeeds line_feeds;
    std::string shown;
  };
  const Case cases[] = {
      {"", LineFeeds::Kept, ""},
      {"plain text, \\x1b as typed, caf\xc3\xa9\n", LineFeeds::Kept,
       "plain text, \\x1b as typed, caf\xc3\xa9\n"},
      {std::string("\0\x01\x07\x08\x0b\x0c\x0d\x1b\x1f", 9), LineFeeds::Kept,
       "\\x00\\x01\\x07\\x08\\x0b\\x0c\\x0d\\x1b\\x1f"},
      {"a\tb\nc\n", LineFeeds::Kept, "a\tb\nc\n"},
      {"a\tb\nc\n", LineFeeds::Escaped, "a\tb\\x0ac\\x0a"},
      {"\x1b]0;title\x07", LineFeeds::Kept, "\\x1b]0;title\\x07"},
      {" \x7f ", LineFeeds::Kept, " \x7f "},  // DEL is no C0 or C1 character
      // U+0080, U+0085, U+009B, U+009F are C1; U+00A0 and U+0100 are not.
      {"\xc2\x80\xc2\x85\xc2\x9b\xc2\x9f", LineFeeds::Kept, "\\u0080\\u0085\\u009b\\u009f"},
      {"\xc2\xa0\xc4\x80", LineFeeds::Kept, "\xc2\xa0\xc4\x80"},
      // Not UTF-8: lone bytes stay, a lead byte at the end too.
      {"\x9b[2J \xc2", LineFeeds::Kept, "\x9b[2J \xc2"},
      {"\xc2\xc2\x9b", LineFeeds::Kept, "\xc2\\u009b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(escape_controls(c.text, c.line_feeds), c.shown);
  }
}

}  // namespace
}  // namespace varsmith
