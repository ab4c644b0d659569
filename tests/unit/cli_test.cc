/*
 * Checks the command-line layer against tables of cases: jaro_similarity on pairs of strings,
 * parse_cli on argument words, and colour_enabled on an environment and a terminal flag. The parse
 * helper puts a program path in front of each case's words, so the tables list only what follows
 * it. parse_cli returns either a Cli holding the chosen command or a CliExit carrying text, stream
 * and status, and each ParseCli test covers one of the two.
 */
#include "cli/cli.h"

#include <gtest/gtest.h>

#include "cli/jaro.h"
#include "cli/term.h"

namespace varsmith {
namespace {

// With Jaro's match window of floor(max length / 2) - 1, MARTHA and MARHTA get a window of 2. They
// match all 6 letters with one transposition and score (6/6 + 6/6 + 5/6) / 3 = 17/18.
TEST(Jaro, MatchesKnownSimilarities) {
  struct Case {
    std::string_view a;
    std::string_view b;
    double similarity;
  };
  const Case cases[] = {
      {"", "", 1.0},
      {"", "check", 0.0},
      {"diff", "diff", 1.0},
      {"MARTHA", "MARHTA", 17.0 / 18.0},  // one transposition
      {"DIXON", "DICKSONX", 23.0 / 30.0},
      {"JELLYFISH", "SMELLYFISH", 0.896296296},
      {"ab", "ba", 0.0},  // too close to match outside a window of zero
      {"red", "redact", 5.0 / 6.0},
      {"chek", "check", 14.0 / 15.0},
      {"hec", "help", 13.0 / 18.0},
      {"hec", "check", 13.0 / 15.0},
      {"xyz", "format", 0.0},
      // Code points count, not bytes: the window and lengths are two each.
      {"\xC3\xA9"
       "a",
       "ea", 2.0 / 3.0},
      {"\xFF", "\xFE", 1.0},  // both shown as U+FFFD
  };
  for (const Case& c : cases) {
    // Each pair is also run reversed, so the table asserts symmetry too; 1e-6 absorbs the
    // nine-place decimal given for JELLYFISH.
    EXPECT_NEAR(jaro_similarity(c.a, c.b), c.similarity, 1e-6) << c.a << " / " << c.b;
    EXPECT_NEAR(jaro_similarity(c.b, c.a), c.similarity, 1e-6) << c.b << " / " << c.a;
  }
}

std::variant<Cli, CliExit> parse(std::vector<std::string> words) {
  words.insert(words.begin(), "/usr/bin/varsmith");
  return parse_cli(words);
}

TEST(ParseCli, MovesValuesIntoTheChosenCommand) {
  struct Case {
    std::vector<std::string> words;
    CliCommand command;
  };
  const Case cases[] = {
      {{"check", "s.yaml", "a.env"}, Check{"s.yaml", "a.env"}},
      {{"diff", "a", "b"}, Diff{"a", "b", false}},
      {{"diff", "--redact", "a", "b"}, Diff{"a", "b", true}},
      {{"diff", "a", "--redact", "b"}, Diff{"a", "b", true}},
      {{"format", "f", "--in-place"}, Format{"f", true}},
      {{"format", "-"}, Format{"-", false}},
      {{"diff", "--", "-x", "--redact"}, Diff{"-x", "--redact", false}},
      {{"diff", "--redact", "--", "--", "-h"}, Diff{"--", "-h", true}},
      {{"format", "\xFF\xFE.env"}, Format{"\xFF\xFE.env", false}},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.words);
    // Every case has at least two words, so words[1] is in range for the message.
    ASSERT_TRUE(std::holds_alternative<Cli>(parsed)) << c.words[0] << ' ' << c.words[1];
    const CliCommand& command = std::get<Cli>(parsed).command;
    // This is asserted rather than expected because on a mismatch std::get below would throw
    // bad_variant_access.
    ASSERT_EQ(command.index(), c.command.index());
    if (const auto* check = std::get_if<Check>(&command)) {
      const auto& expected = std::get<Check>(c.command);
      EXPECT_EQ(check->schema, expected.schema);
      EXPECT_EQ(check->envfile, expected.envfile);
    } else if (const auto* diff = std::get_if<Diff>(&command)) {
      const auto& expected = std::get<Diff>(c.command);
      EXPECT_EQ(diff->file1, expected.file1);
      EXPECT_EQ(diff->file2, expected.file2);
      EXPECT_EQ(diff->redact, expected.redact);
    } else {
      // Neither Check nor Diff matched, so with equal indices both sides hold Format.
      const auto& format = std::get<Format>(command);
      const auto& expected = std::get<Format>(c.command);
      EXPECT_EQ(format.file, expected.file);
      EXPECT_EQ(format.in_place, expected.in_place);
    }
  }
}

// The two -V cases show that order decides. A version flag seen before an unknown option ends
// parsing with status 0 on stdout, while an unknown option seen first is the error.
TEST(ParseCli, EndsWithTheStreamAndStatusOfEachOutcome) {
  struct Case {
    std::vector<std::string> words;
    bool to_stderr;
    int status;
    std::string first_line;
  };
  const Case cases[] = {
      {{}, true, 2, "Precise tools for .env files"},
      {{"-h"}, false, 0, "Precise tools for .env files"},
      {{"help", "diff"}, false, 0, "Show semantic differences between two .env files"},
      {{"diff", "-V", "--bogus"}, false, 0, "varsmith-diff 0.1.2"},
      {{"diff", "--bogus", "-V"}, true, 2, "error: unexpected argument '--bogus' found"},
      {{"check", ""}, true, 2, "error: a value is required for '<SCHEMA>' but none was supplied"},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.words);
    ASSERT_TRUE(std::holds_alternative<CliExit>(parsed));
    const CliExit& exit = std::get<CliExit>(parsed);
    EXPECT_EQ(exit.to_stderr, c.to_stderr);
    EXPECT_EQ(exit.status, c.status);
    std::string text = render(exit.text, false);
    // Only the first line is compared; with no newline, find gives npos and substr keeps the whole
    // text.
    EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line);
  }
}

// As the table shows, a non-empty no_color wins even over clicolor_force, and an empty no_color or
// clicolor_force counts for nothing. On a terminal, a clicolor that is set and not "0", even an
// empty one, or an empty ci outweighs term "dumb".
TEST(ColourEnabled, FirstRuleThatAppliesDecides) {
  struct Case {
    ColourEnv env;
    bool terminal;
    bool colour;
  };
  const Case cases[] = {
      {{}, true, true},
      {{}, false, false},
      {{.no_color = "1", .clicolor_force = "1"}, true, false},
      {{.no_color = "", .clicolor_force = "1"}, false, true},
      {{.clicolor_force = "", .clicolor = "1"}, false, false},
      {{.clicolor_force = "1", .clicolor = "0"}, false, true},
      {{.clicolor = "0"}, true, false},
      {{.term = "xterm"}, true, true},
      {{.term = "dumb"}, true, false},
      {{.clicolor = "1", .term = "dumb"}, true, true},
      {{.clicolor = "", .term = "dumb"}, true, true},
      {{.term = "dumb", .ci = ""}, true, true},
      {{.term = "dumb", .ci = "true"}, false, false},
  };
  // The loop is indexed so each failure names its case number, since the env struct is not
  // printed.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(colour_enabled(cases[i].env, cases[i].terminal), cases[i].colour) << "case " << i;
  }
}

}  // namespace
}  // namespace varsmith
