#include "core/text.h"

#include <gtest/gtest.h>

namespace varsmith {
namespace {

TEST(Trim, RemovesExactlyTheWhiteSpaceSet) {
  struct Case {
    std::string_view input;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {"  a  ", "a"},
      {"\t\n\v\f\ra\r", "a"},
      {"\xC2\x85" "a" "\xC2\xA0", "a"},                      // U+0085, U+00A0
      {"\xE1\x9A\x80" "a" "\xE2\x80\x80", "a"},              // U+1680, U+2000
      {"\xE2\x80\x8A" "a" "\xE2\x80\xA8\xE2\x80\xA9", "a"},  // U+200A, U+2028, U+2029
      {"\xE2\x80\xAF" "a" "\xE2\x81\x9F\xE3\x80\x80", "a"},  // U+202F, U+205F, U+3000
      {"\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a"},              // U+FEFF is no space
      {"\xE2\x80\x8B" "a" "\xE2\x80\x8B", "\xE2\x80\x8B" "a" "\xE2\x80\x8B"},  // nor U+200B
      {"a b", "a b"},
      {" \xC2\xA0 ", ""},
      {"\xC3\xA0", "\xC3\xA0"},              // U+00E0 ends in A0 but is a letter
      {"x\xE2\x80\x8B", "x\xE2\x80\x8B"},    // U+200B ends like U+200A's neighbours
      {"x\xE2\x81\xA0", "x\xE2\x81\xA0"},    // U+2060 is no space
      {"\x0B\x0C\r x\n", "x"},
      {" \xFF ", "\xFF"},  // a stray byte is not white space
      {"   ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trim(c.input), c.trimmed) << '[' << c.input << ']';
}

TEST(Utf8, ValidatesEveryClassOfSequence) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii text that is longer than one word", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
      {"\x80", false},                     // lone continuation
      {"\xC0\xAF", false},                 // overlong
      {"\xE0\x80\xAF", false},             // overlong
      {"\xED\xA0\x80", false},             // surrogate
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"abcdefgh\xE2\x82", false},         // truncated at the end
      {"\xE2\x82" "abcdefgh", false},      // truncated in the middle
      {std::string_view("a\0b", 3), true}, // NUL is valid UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

// The check takes ASCII a word of eight bytes at a time: a bad byte or a
// good sequence is found at every place of the first two words, with the
// words counted from the text's start and from just after a two-byte
// character.
TEST(Utf8, SeesEveryByteOfEachWord) {
  for (const std::string lead : {"", "\xC3\xA9"}) {
    for (std::size_t at = 0; at < 16; ++at) {
      std::string text = lead + std::string(24, 'a');
      const std::size_t place = lead.size() + at;
      text[place] = '\xFF';
      EXPECT_FALSE(is_valid_utf8(text)) << "0xFF at " << place;
      text[place] = '\x80';
      EXPECT_FALSE(is_valid_utf8(text)) << "0x80 at " << place;
      text.replace(place, 2, "\xC3\xA9");
      EXPECT_TRUE(is_valid_utf8(text)) << "U+00E9 at " << place;
    }
  }
}

TEST(Utf8, FirstInvalidByteAndSequenceLengths) {
  EXPECT_EQ(first_invalid_utf8("abc"), std::nullopt);
  EXPECT_EQ(first_invalid_utf8("a\xC3\xA9\xF0\x9F\x98\x80z"), std::nullopt);
  EXPECT_EQ(first_invalid_utf8("ab\xC0\xAF"), 2u);          // overlong
  EXPECT_EQ(first_invalid_utf8("\xED\xA0\x80"), 0u);        // a surrogate
  EXPECT_EQ(first_invalid_utf8("x\xF0\x9F\x98"), 1u);       // cut short at the end
  EXPECT_EQ(first_invalid_utf8("xy\xF4\x90\x80\x80"), 2u);  // above U+10FFFF
  const std::string_view text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\xC3";
  const std::size_t kLengths[] = {1, 2, 0, 3, 0, 0, 4, 0, 0, 0, 0, 0};
  for (std::size_t at = 0; at < text.size(); ++at) {
    EXPECT_EQ(utf8_sequence_length(text, at), kLengths[at]) << "at " << at;
  }
}

TEST(Lines, StartsCountLineFeedsOnly) {
  const std::string_view text = "a\r\nb\rc\n\nd";
  const std::size_t kStarts[] = {0, 3, 7, 8, 9, 9};
  for (std::size_t index = 0; index < std::size(kStarts); ++index) {
    EXPECT_EQ(line_start(text, index), kStarts[index]) << "line " << index;
  }
  EXPECT_EQ(line_start("", 0), 0u);
  EXPECT_EQ(line_start("x\n", 1), 2u);
}

TEST(Utf8, LossyReplacesMaximalSubparts) {
  EXPECT_EQ(to_utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(to_utf8_lossy("\xE2\x82" "x"), "\xEF\xBF\xBD" "x");  // one subpart, one U+FFFD
  EXPECT_EQ(to_utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(to_utf8_lossy("\xC3\xA9"), "\xC3\xA9");
}

}  // namespace
}  // namespace varsmith
