// Byte offsets against the client's line/character positions in both
// encodings, on lines with multi-byte characters, surrogate pairs, tabs and
// CRLF endings, and positions a client may send past a line's end.
#include "positions.h"

#include <gtest/gtest.h>

namespace varsmith::lsp {
namespace {

struct Case {
  const char* text;
  std::size_t offset;
  Position utf16, utf8;
};

// "é" is 2 bytes and 1 unit; "😀" is 4 bytes and 2 UTF-16 units.
const Case kCases[] = {
    {"A=1\n", 0, {0, 0}, {0, 0}},
    {"A=1\n", 4, {1, 0}, {1, 0}},
    {"\xC3\xA9=x\n", 2, {0, 1}, {0, 2}},
    {"K=\xF0\x9F\x98\x80!\n", 6, {0, 4}, {0, 6}},
    {"K=\xF0\x9F\x98\x80!\n", 7, {0, 5}, {0, 7}},
    {"\tA=1", 1, {0, 1}, {0, 1}},
    {"A=1\r\nB=\xC3\xA9\r\n", 9, {1, 3}, {1, 4}},
    {"A=1\r\nB=2\r\n", 10, {2, 0}, {2, 0}},
    {"x\xFFy", 2, {0, 2}, {0, 2}},  // an invalid byte counts as one unit
};

TEST(Positions, OffsetsAndPositionsAgreeInBothEncodings) {
  for (const Case& c : kCases) {
    const LineTable lines(c.text);
    SCOPED_TRACE(c.text);
    const Position utf16 = lines.position(c.offset, Encoding::Utf16);
    const Position utf8 = lines.position(c.offset, Encoding::Utf8);
    EXPECT_EQ(utf16.line, c.utf16.line);
    EXPECT_EQ(utf16.character, c.utf16.character);
    EXPECT_EQ(utf8.line, c.utf8.line);
    EXPECT_EQ(utf8.character, c.utf8.character);
    EXPECT_EQ(lines.offset(c.utf16, Encoding::Utf16), c.offset);
    EXPECT_EQ(lines.offset(c.utf8, Encoding::Utf8), c.offset);
  }
}

TEST(Positions, LineEndsLeaveOutTheLineEnding) {
  const LineTable lines("A=1\r\nB=2\nC=3");
  ASSERT_EQ(lines.line_count(), 3u);
  EXPECT_EQ(lines.line_text(0), "A=1");
  EXPECT_EQ(lines.line_text(1), "B=2");
  EXPECT_EQ(lines.line_text(2), "C=3");
}

TEST(Positions, PositionsOutsideTheTextAreClamped) {
  const LineTable lines("A=1\r\nK=\xF0\x9F\x98\x80\n");
  // Past the end of a line: the line's end, before its "\r\n".
  EXPECT_EQ(lines.offset({0, 99}, Encoding::Utf16), 3u);
  // Inside a surrogate pair: the start of its character.
  EXPECT_EQ(lines.offset({1, 3}, Encoding::Utf16), 7u);
  // Inside a multi-byte character in UTF-8: the same.
  EXPECT_EQ(lines.offset({1, 4}, Encoding::Utf8), 7u);
  // Past the last line: the end of the text.
  EXPECT_EQ(lines.offset({9, 0}, Encoding::Utf16), lines.text().size());
}

}  // namespace
}  // namespace varsmith::lsp
