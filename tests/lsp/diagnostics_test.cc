// What the protocol cannot carry: a document that is not valid UTF-8 (JSON
// text always is), diagnosed at the line of its first bad byte.
#include "diagnostics.h"

#include <gtest/gtest.h>

namespace varsmith::lsp {
namespace {

TEST(Diagnostics, InvalidUtf8IsReportedAtTheLineOfTheFirstBadByte) {
  const std::string text = "A=1\n# caf\xC3\n\xE9=2\nB=\xFF\n";
  const LineTable lines(text);
  const Json expected = Json::parse(R"([{
    "range": {"start": {"line": 1, "character": 0}, "end": {"line": 1, "character": 6}},
    "severity": 1, "source": "varsmith",
    "message": "not valid UTF-8"}])");
  std::string out;
  diagnose(out, lines, Encoding::Utf16, nullptr);
  EXPECT_EQ(Json::parse(out), expected);
}

TEST(Diagnostics, FirstInvalidByte) {
  EXPECT_EQ(first_invalid_utf8("abc"), std::nullopt);
  EXPECT_EQ(first_invalid_utf8("a\xC3\xA9\xF0\x9F\x98\x80z"), std::nullopt);
  EXPECT_EQ(first_invalid_utf8("ab\xC0\xAF"), 2u);          // overlong
  EXPECT_EQ(first_invalid_utf8("\xED\xA0\x80"), 0u);        // a surrogate
  EXPECT_EQ(first_invalid_utf8("x\xF0\x9F\x98"), 1u);       // cut short at the end
  EXPECT_EQ(first_invalid_utf8("xy\xF4\x90\x80\x80"), 2u);  // above U+10FFFF
}

}  // namespace
}  // namespace varsmith::lsp
