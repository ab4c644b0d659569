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

}  // namespace
}  // namespace varsmith::lsp
