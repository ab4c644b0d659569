#include "varsmith/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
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
    return "readfailed";
  }
  std::string out;
  for (const EnvEntry& entry : parsed->entries) {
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
  for (const Case& c : cases)
    EXPECT_EQ(dump(c.input), c.expected) << testing::PrintToString(c.input);
}

TEST(Parser, ValuesAreKeyOrderedAndTheLastValueWins) {
  auto parsed = parse_env_text("b=1\nB=2\na=3\nb=4\n");
  ASSERT_TRUE(parsed);
  std::string order;
  for (const KeyValue& kv : parsed->values)
    order += std::string(kv.key) + "=" + std::string(kv.value) + ";";
  EXPECT_EQ(order, "B=2;a=3;b=4;");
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
    text.append(key).append("=").append(value).append(i % 7 == 0 ? "\n# note\n" : "\n");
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
  EXPECT_EQ(keys.size(), last.size());
}

// Parses `text` for its values alone and expects them to be exactly `last`,
// the last value of each key, in key order.
void ExpectValuesAreTheLast(const std::string& text, const std::map<std::string, std::string>& last,
                            const std::string& label) {
  auto parsed = parse_env_text(text);
  ASSERT_TRUE(parsed) << label;
  std::vector<std::pair<std::string, std::string>> values;
  for (const KeyValue& kv : parsed->values) values.emplace_back(kv.key, kv.value);
  const std::vector<std::pair<std::string, std::string>> expected(last.begin(), last.end());
  EXPECT_EQ(values, expected) << label;
}

// Sets of keys that take each path of the sort of the values: ranges just
// below and above the size handed to a comparison sort, many copies of one
// key, keys that end where others go on, keys that agree for several bytes
// or several words of eight, and keys that end at, just before and just after
// the end of a word of eight bytes.
TEST(Parser, ValuesMatchAMapOfTheLastValuesAroundTheSortsLimits) {
  const std::string long_stem(70, 'L');
  const std::string nul(1, '\0');
  struct Case {
    std::vector<std::string> stems;  // each key is a stem and a number below `numbers`
    int numbers;
    int lines;
  };
  const Case cases[] = {
      {{"K"}, 1, 31},
      {{"K"}, 1, 32},
      {{"K"}, 1, 33},
      {{"K"}, 1, 65},
      {{"K"}, 33, 33},
      {{"K"}, 32, 64},
      {{"K"}, 1, 127},
      {{"K"}, 1, 128},
      {{"K"}, 1, 129},
      {{"K"}, 1, 300},
      {{"K"}, 129, 129},
      {{"K"}, 128, 256},
      {{"A", "AB", "A_"}, 1, 200},
      {{"A", "A1", "A12", "A123"}, 2, 400},
      {{long_stem, long_stem + "x", "M"}, 50, 400},
      {{"\xC3\xA9", "\xE2\x82\xAC", "a", "Z", "_", "0"}, 60, 1000},
      {{"ABCDEFG", "ABCDEFGH", "ABCDEFGHI", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNOP"}, 1, 400},
      {{"ABCDEFG", "ABCDEFGH", "ABCDEFGHI", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNOP"}, 40, 400},
      {{"ABCDEFG", "ABCDEFGH", "ABCDEFGHI", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNOP"}, 40, 100},
      {{"SHARED_WORD_", "SHARED_WORDS_", "SHARED_W"}, 300, 2000},
      {{"CONFIG_", "CONFIG_DATABASE_"}, 1000, 3000},
      {{long_stem}, 1, 500},
      {{long_stem}, 100, 120},
      {{long_stem + "a", long_stem + "b"}, 1000, 3000},
      {{"A", "A" + nul, "A" + nul + nul}, 1, 600},
      {{"A", "A" + nul, "A" + nul + nul, "A" + nul + "B", "A\x01", "A\x7F"}, 1, 600},
      {{"A", "A" + nul, "A" + nul + nul, "A" + nul + "B", "A\x01", "A\x7F"}, 1, 60},
      {{std::string(7, 'x') + nul, std::string(8, 'x'), std::string(8, 'x') + nul}, 200, 900},
  };
  for (const Case& c : cases) {
    std::mt19937 rng(11);
    std::map<std::string, std::string> last;
    std::string text;
    for (int i = 0; i < c.lines; ++i) {
      std::string key = c.stems[rng() % c.stems.size()];
      if (c.numbers > 1) key.append(std::to_string(rng() % c.numbers));
      std::string value = "v";
      value.append(std::to_string(i));
      text.append(key).append("=").append(value).append("\n");
      last[key] = value;
    }
    ExpectValuesAreTheLast(text, last, c.stems.front() + " " + std::to_string(c.lines));
  }
}

// Random keys over a few units, one of them a NUL byte and one a
// two-byte character, so that keys are prefixes of one another, end inside
// and at the edges of the sort's words of eight bytes, and often repeat.
TEST(Parser, ValuesOfRandomKeysMatchAMapOfTheLastValues) {
  const std::string units[] = {std::string(1, '\0'), "A", "B", "\x7F", "\xC3\xA9"};
  struct Case {
    std::size_t units;  // how many of `units` the keys are made of
    std::size_t longest;
    int lines;
  };
  const Case cases[] = {{2, 12, 100}, {2, 12, 5000}, {3, 20, 3000}, {5, 20, 20000}, {2, 40, 8000}};
  for (const Case& c : cases) {
    std::mt19937 rng(static_cast<unsigned>(c.lines));
    std::map<std::string, std::string> last;
    std::string text;
    for (int i = 0; i < c.lines; ++i) {
      std::string key = "K";
      for (std::size_t n = rng() % c.longest; n > 0; --n) key += units[rng() % c.units];
      const std::string value = std::to_string(i);
      text.append(key).append("=").append(value).append("\n");
      last[key] = value;
    }
    ExpectValuesAreTheLast(
        text, last,
        std::to_string(c.units) + " " + std::to_string(c.longest) + " " + std::to_string(c.lines));
  }
}

TEST(Parser, ViewsSurviveAMoveOfTheFile) {
  auto parsed = parse_env_text("A=1");  // short enough for the small-string buffer
  ASSERT_TRUE(parsed);
  EnvFile moved = std::move(*parsed);
  EXPECT_EQ(std::get<KeyValue>(moved.entries[0]).value, "1");
}

}  // namespace
}  // namespace varsmith
