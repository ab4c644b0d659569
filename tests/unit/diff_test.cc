#include "varsmith/diff.h"

#include <gtest/gtest.h>

#include <string>

namespace varsmith {
namespace {

// The report of compute_diff on two texts: the merge walk meets keys on one
// side only before, between and after those of both, and runs out of either
// list first.
TEST(Diff, ReportOfTwoTexts) {
  struct Case {
    std::string first;
    std::string second;
    std::string expected;
  };
  const char* const arrow = " \u2192 ";
  const Case cases[] = {
      {"", "", "Files are identical\n"},
      {"A=1\nB=2\n", "B=2\nA=1\n", "Files are identical\n"},
      {"A=1\n", "", "- A=1\n\n1 difference(s) found\n"},
      {"", "A=1\n", "+ A=1\n\n1 difference(s) found\n"},
      {"B=1\nC=1\n", "A=1\nC=2\nD=1\nE=1\n",
       std::string("+ A=1\n- B=1\n~ C: 1") + arrow + "2\n+ D=1\n+ E=1\n\n5 difference(s) found\n"},
      {"A=1\nC=1\nD=1\nE=1\n", "B=1\nC=1\n",
       "- A=1\n+ B=1\n- D=1\n- E=1\n\n4 difference(s) found\n"},
      {"A=1\nAB=1\n", "A=1\nA\xC3\xA9=1\nA=2\n",
       std::string("~ A: 1") + arrow + "2\n- AB=1\n+ A\xC3\xA9=1\n\n3 difference(s) found\n"},
  };
  for (const Case& c : cases) {
    auto first = parse_env_text(c.first);
    auto second = parse_env_text(c.second);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(render_diff(compute_diff(*first, *second), false), c.expected)
        << testing::PrintToString(c.first) << " " << testing::PrintToString(c.second);
  }
}

}  // namespace
}  // namespace varsmith
