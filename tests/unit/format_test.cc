/*
 * Tests the formatter that turns parsed env entries back into text. Keys are upper-cased and
 * stably sorted by their bytes, and values are trimmed and unquoted. Comment and blank lines
 * travel with the pair that follows them; those before the first pair stay on top and those after
 * the last stay at the end. Table cases go through parse and format, and two generated files are
 * checked against reference_format, a plain model built from owned copies. A last test checks that
 * formatting already formatted text changes nothing.
 */
#include "varsmith/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/casemap.h"
#include "core/text.h"
#include "varsmith/parser.h"

namespace varsmith {
namespace {

// A parse failure counts as a test failure, and "<parse failed>" is returned so the comparison
// still prints the input.
std::string format_text(std::string text) {
  auto parsed = parse_env_text(std::move(text));
  EXPECT_TRUE(parsed.has_value());
  return parsed ? format_entries(parsed->entries) : "<parse failed>";
}

TEST(FormatEntries, Cases) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"\n", "\n"},
      {"b=2\na=1\n", "A=1\nB=2\n"},
      {"  key  =  value  \n", "KEY=value\n"},
      {"api_key=1\nAPI_KEY=2\napi_key=3\n", "API_KEY=1\nAPI_KEY=2\nAPI_KEY=3\n"},
      {"stra\u00dfe=1\n", "STRASSE=1\n"},
      {"\u043a\u043b\u044e\u0447=1\n", "\u041a\u041b\u042e\u0427=1\n"},
      {"i=1\n", "I=1\n"},
      {"a_=1\na1=2\n", "A1=2\nA_=1\n"},
      {"A_B=1\nAB=2\n", "AB=2\nA_B=1\n"},
      {"b=1\nA=2\na=3\n", "A=2\nA=3\nB=1\n"},
      {"abcdefgh_2=1\nabcdefgh_10=2\nabcdefgh=3\n", "ABCDEFGH=3\nABCDEFGH_10=2\nABCDEFGH_2=1\n"},
      {"\u00e9=1\nz=2\n", "Z=2\n\u00c9=1\n"},
      // Keys that agree in far more than their first 24 bytes once upper-cased.
      {"abcdefghijklmnopqrstuvwxyz_b=1\nABCDEFGHIJKLMNOPQRSTUVWXYZ_A=2\n",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ_A=2\nABCDEFGHIJKLMNOPQRSTUVWXYZ_B=1\n"},
      {"abcdefghijklmnopqrstuvwxyz_\u00e9=1\nABCDEFGHIJKLMNOPQRSTUVWXYZ_\u00c9=2\n"
       "abcdefghijklmnopqrstuvwxyz_z=3\nabcdefghijklmnopqrstuvwxyz=4\n",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ=4\nABCDEFGHIJKLMNOPQRSTUVWXYZ_Z=3\n"
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ_\u00c9=1\nABCDEFGHIJKLMNOPQRSTUVWXYZ_\u00c9=2\n"},
      {"stra\u00dfe_abcdefghijklmnopqrstuvwxyz=1\nSTRASSE_ABCDEFGHIJKLMNOPQRSTUVWXYZ=2\n"
       "strasse_abcdefghijklmnopqrstuvwxy=3\n",
       "STRASSE_ABCDEFGHIJKLMNOPQRSTUVWXY=3\nSTRASSE_ABCDEFGHIJKLMNOPQRSTUVWXYZ=1\n"
       "STRASSE_ABCDEFGHIJKLMNOPQRSTUVWXYZ=2\n"},
      {std::string("a\0=1\na=2\n", 9), std::string("A=2\nA\0=1\n", 9)},
      {"A=\"hello world\"\n", "A=hello world\n"},
      {"A=\" x \"\n", "A=x\n"},
      {"A=\"\"x\"\"\n", "A=\"x\"\n"},
      {"A=\"x\"\n", "A=x\n"},
      {"A=\"\u2003x\u3000\"\n", "A=x\n"},
      {"A=\"\u200bx\u200b\"\n", "A=\u200bx\u200b\n"},
      {"   # note  \n\t \nA=1", "   # note  \n\nA=1\n"},
      {"b=1\r\na=2\r\n", "A=2\nB=1\n"},
      {"# db\ndb_host=x\n# api\napi_key=y\n", "# db\n# api\nAPI_KEY=y\nDB_HOST=x\n"},
      {"z=1\n\na=2\n", "\nA=2\nZ=1\n"},
      {"b=1\na=2\n# end\n", "A=2\nB=1\n# end\n"},
      {"# a\n  \n# b", "# a\n\n# b\n"},
      {"#A=1\n", "#A=1\n"},
      {"c=3\n# b\n\nb=2\n# a\na=1\n\n", "# a\nA=1\n# b\n\nB=2\nC=3\n\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_text(c.input), c.expected) << "input: " << c.input;
  }
}

// A plain model of the formatter: owned copies, one list per group.
std::string reference_format(const EnvEntries& entries) {
  // A pair with the comment and blank lines that came just before it.
  struct Group {
    std::string key;
    std::string value;
    std::vector<std::string> comments;
  };
  std::vector<std::string> header;
  std::vector<std::string> pending;
  std::vector<Group> groups;
  // Any entry that is neither a pair nor a comment is modelled as a blank line, written as empty
  // text.
  for (const EnvEntry& entry : entries) {
    if (const auto* kv = std::get_if<KeyValue>(&entry)) {
      // pending is moved into the group and then cleared, because a moved-from vector is valid but
      // not guaranteed empty.
      groups.push_back({to_upper(kv->key), std::string(trim(kv->value)), std::move(pending)});
      pending.clear();
      continue;
    }
    // Before the first pair, lines go to the header; after it, they wait in pending for the next
    // pair.
    const auto* comment = std::get_if<Comment>(&entry);
    std::string text = comment ? std::string(comment->text) : std::string();
    (groups.empty() ? header : pending).push_back(std::move(text));
  }
  // std::string's operator< compares chars as unsigned char, the byte order the formatter is
  // expected to use. A stable sort keeps repeated keys in file order.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return a.key < b.key; });
  std::string out;
  for (const std::string& line : header) out += line + "\n";
  for (const Group& group : groups) {
    for (const std::string& line : group.comments) out += line + "\n";
    out += group.key + "=" + group.value + "\n";
  }
  // Lines after the last pair have no pair to join, so they close the output.
  for (const std::string& line : pending) out += line + "\n";
  return out;
}

// Keys in every case class (already upper, ASCII lower, non-ASCII, growing),
// long and short, enough of them that the storage of changed keys grows
// several times while views into it are being handed out.
TEST(FormatEntries, MatchesAPlainModelOnAMixedFile) {
  const char* const keys[] = {"KEY",
                              "key",
                              "Mixed_Key",
                              "stra\u00dfe",
                              "\u0390x",
                              "\u65e5",
                              "a_very_long_lower_case_key_beyond_any_small_string_buffer",
                              "A_VERY_LONG_UPPER_CASE_KEY_BEYOND_ANY_SMALL_STRING_BUFFER"};
  const char* const others[] = {"# comment", "", "  # indented  ", " \t "};
  std::string text = "# header\n\n";
  // A fixed-seed linear congruential generator makes the 3000 lines the same on every run.
  unsigned state = 12345;
  for (int i = 0; i < 3000; ++i) {
    state = state * 1103515245 + 12345;
    // Values 0 to 7 pick a key, and 8 to 11 pick one of the four other lines. For example, 9 gives
    // an empty line.
    unsigned pick = (state >> 16) % 12;
    if (pick < 8) {
      // Numeric suffixes up to 96 make many keys repeat. Each value is quoted with spaces inside,
      // so trimming and unquoting both matter.
      text += std::string(keys[pick]) + std::to_string(state % 97) + " = \" v" + std::to_string(i) +
              " \"\n";
    } else {
      text += std::string(others[pick - 8]) + "\n";
    }
  }
  text += "# trailing\n";

  auto parsed = parse_env_text(text);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(format_entries(parsed->entries), reference_format(parsed->entries));
}

// Lines far longer than the buffer the text is gathered in, and keys that
// grow when upper-cased, among enough short lines that pairs and comments
// fall across the buffer's end many times.
TEST(FormatEntries, MatchesAPlainModelOnLinesLongerThanTheBuffer) {
  std::string text;
  unsigned state = 99;
  for (int i = 0; i < 4000; ++i) {
    state = state * 1103515245 + 12345;
    // Cases 0 to 3 each come up about once in a hundred lines: huge values, huge comments, keys
    // that grow when upper-cased, and blank lines. The rest are short pairs drawn from up to 5000
    // keys.
    switch ((state >> 16) % 100) {
      case 0:
        text += "long_" + std::to_string(i) + "=" + std::string(100000 + i, 'v') + "\n";
        break;
      case 1:
        text += "# " + std::string(70000, 'c') + "\n";
        break;
      case 2:
        // The letter that grows before the record's bytes end, and after.
        text += (i % 2 ? "stra\u00dfe_" : "a_key_past_the_record_stra\u00dfe_") +
                std::string(i % 300, 'y') + "=\u00e9\n";
        break;
      case 3:
        text += "\n";
        break;
      default:
        text += "key_" + std::to_string(state % 5000) + " = value " + std::to_string(i) + "\n";
    }
  }
  auto parsed = parse_env_text(text);
  ASSERT_TRUE(parsed.has_value());
  // Compared whole, but not printed: megabytes of text would bury the failure.
  EXPECT_TRUE(format_entries(parsed->entries) == reference_format(parsed->entries));
}

TEST(FormatEntries, FormattedTextIsAFixedPoint) {
  // The single-quoted " 2 " comes out as 2. The blank line and "# about a" move with A, while "#
  // h" stays as the header.
  std::string once = format_text("# h\nb = ' 2 '\n\n# about a\na=\"1\"\nc=3\n# end\n");
  EXPECT_EQ(once, "# h\n\n# about a\nA=1\nB=2\nC=3\n# end\n");
  // Formatting the output again must give the same text, so repeated runs never churn a file.
  EXPECT_EQ(format_text(once), once);
}

}  // namespace
}  // namespace varsmith
