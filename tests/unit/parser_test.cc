/*
 * Checks parse_env_text against hand-written expectations: how each line becomes a key-value,
 * comment or blank entry, which lines fail and how, that values come out in byte order of keys
 * with the last duplicate winning, and that the result's views survive a move. Most cases go
 * through dump, which turns a parse into one token string or its failure, so each case is just an
 * input and an expected string.
 */
#include "varsmith/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace varsmith {
namespace {

// A compact dump of the parse: one token per line, e.g. "kv{A|1} blank comment{# x}".
std::string dump(std::string text) {
  auto parsed = parse_env_text(std::move(text));
  if (!parsed) {
    if (const auto* bad = std::get_if<InvalidLine>(&parsed.error())) {
      return "invalid{" + std::to_string(bad->line) + "|" + bad->content + "}";
    }
    // Any failure other than InvalidLine prints as readfailed; the case with a 0xFF byte inside a
    // comment lands here.
    return "readfailed";
  }
  std::string out;
  for (const EnvEntry& entry : parsed->entries) {
    // The space goes only between tokens, so an empty parse dumps as "" and a single entry has no
    // trailing space.
    if (!out.empty()) out += ' ';
    if (const auto* kv = std::get_if<KeyValue>(&entry)) {
      out += "kv{" + std::string(kv->key) + "|" + std::string(kv->value) + "}";
    } else if (const auto* comment = std::get_if<Comment>(&entry)) {
      out += "comment{" + std::string(comment->text) + "}";
    } else {
      out += "blank";
    }
  }
  return out;
}

TEST(Parser, LinesAndTheirKinds) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // A CR LF pair ends a line and is dropped, but a lone CR stays inside the value or comment.
  // Quotes are stripped only when a matching pair surrounds the value. An invalid line reports its
  // 1-based number and its text with the CR LF removed but trailing spaces kept.
  const Case cases[] = {
      {"", ""},
      {"\n", "blank"},
      {"A=1\n\n", "kv{A|1} blank"},
      {"A=1", "kv{A|1}"},
      {"A=1\r\nB=2\r\n", "kv{A|1} kv{B|2}"},
      {"A=1\rB=2\r", "kv{A|1\rB=2}"},  // a lone CR ends no line (the trim takes the last)
      {"# a\rb\r", "comment{# a\rb\r}"},
      {"# c\r\n", "comment{# c}"},
      {" \t\xC2\xA0\n", "blank"},
      {"   # note  ", "comment{   # note  }"},
      {"#A=1", "comment{#A=1}"},
      {"A=1 # note", "kv{A|1 # note}"},
      {"export A=1", "kv{export A|1}"},
      {"  A = 1 ", "kv{A|1}"},
      {"A==1", "kv{A|=1}"},
      {"A=b=c", "kv{A|b=c}"},
      {"A=", "kv{A|}"},
      {"\"K\"=v", "kv{\"K\"|v}"},
      {"A=\"x\"", "kv{A|x}"},
      {"A='x'", "kv{A|x}"},
      {"A=\"x", "kv{A|\"x}"},
      {"A=\"", "kv{A|\"}"},
      {"A=\"\"", "kv{A|}"},
      {"A=\"x'", "kv{A|\"x'}"},
      {"A=\" x \"", "kv{A| x }"},
      {"A=\"\"x\"\"", "kv{A|\"x\"}"},
      {"A=\"a\\n\"", "kv{A|a\\n}"},
      {"\xEF\xBB\xBF"
       "A=1",
       "kv{\xEF\xBB\xBF"
       "A|1}"},
      {"\xE2\x80\x8B"
       "A"
       "\xE2\x80\x8B=\xE2\x80\x8B"
       "1",
       "kv{\xE2\x80\x8B"
       "A\xE2\x80\x8B|\xE2\x80\x8B"
       "1}"},
      {"=1", "invalid{1|=1}"},
      {"  =1", "invalid{1|  =1}"},
      {"# c\n\nhello\nA=1", "invalid{3|hello}"},
      {"\xEF\xBB\xBF#x", "invalid{1|\xEF\xBB\xBF#x}"},
      {"A=1\nbad  \r\n", "invalid{2|bad  }"},
      {"# \xFF\nA=1", "readfailed"},
  };
  // PrintToString escapes control and high bytes, so a failing case names its input readably.
  for (const Case& c : cases)
    EXPECT_EQ(dump(c.input), c.expected) << testing::PrintToString(c.input);
}

TEST(Parser, ValuesAreKeyOrderedAndTheLastValueWins) {
  auto parsed = parse_env_text("b=1\nB=2\na=3\nb=4\n");
  ASSERT_TRUE(parsed);
  std::string order;
  for (const KeyValue& kv : parsed->values)
    order += std::string(kv.key) + "=" + std::string(kv.value) + ";";
  // Keys order by bytes, so "B" comes before "a" and "b", and b's later value 4 replaces 1.
  EXPECT_EQ(order, "B=2;a=3;b=4;");
  // Entries keep every line, duplicates included, while values keep one pair per key.
  EXPECT_EQ(parsed->entries.size(), 4u);
  ASSERT_TRUE(parsed->find("b").has_value());
  EXPECT_EQ(*parsed->find("b"), "4");
  EXPECT_FALSE(parsed->find("c").has_value());
}

// Enough keys, repeated and sharing long beginnings, that the values are
// put in order through cycles of many places and runs of equal beginnings.
TEST(Parser, ValuesMatchAMapOfTheLastValues) {
  std::mt19937 rng(3);
  const char* const stems[] = {"APP_DATABASE_CONNECTION_", "APP_DATABASE_CONNECTION_POOL_", "a",
                               "\xC3\xA9t\xC3\xA9_", "Z"};
  std::map<std::string, std::string> last;
  std::string text;
  for (int i = 0; i < 4000; ++i) {
    std::string key = stems[rng() % std::size(stems)];
    key.append(std::to_string(rng() % 700));
    std::string value = "v";
    value.append(std::to_string(i));
    // Every seventh pair is followed by a comment line, so entries and values differ in count.
    text.append(key).append("=").append(value).append(i % 7 == 0 ? "\n# note\n" : "\n");
    // Assignment keeps each key's last value, the reference the parsed values must match.
    last[key] = value;
  }
  auto parsed = parse_env_text(text);
  ASSERT_TRUE(parsed);
  std::map<std::string, std::string> values;
  std::vector<std::string> keys;
  for (const KeyValue& kv : parsed->values) {
    keys.emplace_back(kv.key);
    values.emplace(kv.key, kv.value);
  }
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(values, last);
  // Equal counts show that no duplicate key survives among the values.
  EXPECT_EQ(keys.size(), last.size());
}

TEST(Parser, ViewsSurviveAMoveOfTheFile) {
  auto parsed = parse_env_text("A=1");  // short enough for the small-string buffer
  ASSERT_TRUE(parsed);
  // After the move, value must still read "1", so its view has to point at text that is still
  // alive.
  EnvFile moved = std::move(*parsed);
  EXPECT_EQ(std::get<KeyValue>(moved.entries[0]).value, "1");
}

}  // namespace
}  // namespace varsmith
