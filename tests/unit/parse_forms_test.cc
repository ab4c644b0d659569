// The parser's narrower forms against the whole parse, their reference: the
// lines of parse_env_lines and the values of parse_env_values are those of
// parse_env_text on every input, the failures too; and the formatter's
// streamed pieces join into the text that format_entries makes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "varsmith/format.h"
#include "varsmith/parser.h"

namespace varsmith {
namespace {

std::string dump(const EnvParseError& error) {
  if (const auto* bad = std::get_if<InvalidLine>(&error)) {
    return "invalid{" + std::to_string(bad->line) + "|" + bad->content + "}";
  }
  return "notutf8";
}

std::string dump(const EnvEntries& entries) {
  std::string out;
  for (const EnvEntry& entry : entries) {
    if (const auto* kv = std::get_if<KeyValue>(&entry)) {
      out += "kv{" + std::string(kv->key) + "|" + std::string(kv->value) + "} ";
    } else if (const auto* comment = std::get_if<Comment>(&entry)) {
      out += "comment{" + std::string(comment->text) + "} ";
    } else {
      out += "blank ";
    }
  }
  return out;
}

std::string dump(const EnvValues& values) {
  std::string out;
  for (const KeyValue& kv : values) out += std::string(kv.key) + "=" + std::string(kv.value) + ";";
  return out;
}

// Each form's dump of `text`, and the views of each point into its own text.
void expect_forms_agree(const std::string& text) {
  SCOPED_TRACE(text);
  const auto whole = parse_env_text(text);
  const auto lines = parse_env_lines(text);
  const auto values = parse_env_values(text);
  ASSERT_EQ(lines.has_value(), whole.has_value());
  ASSERT_EQ(values.has_value(), whole.has_value());
  if (!whole) {
    EXPECT_EQ(dump(lines.error()), dump(whole.error()));
    EXPECT_EQ(dump(values.error()), dump(whole.error()));
    return;
  }
  EXPECT_EQ(dump(lines->entries), dump(whole->entries));
  EXPECT_EQ(dump(values->values), dump(whole->values));
  const std::string_view own = *values->text;
  for (const KeyValue& kv : values->values) {
    EXPECT_TRUE(kv.key.data() >= own.data() && kv.key.data() + kv.key.size() <= own.end());
    EXPECT_EQ(values->find(kv.key), whole->find(kv.key));
  }
  EXPECT_EQ(values->find("NO_SUCH_KEY"), std::nullopt);

  // The pieces of the streamed text, the smallest possible and the usual.
  const std::string formatted = format_entries(whole->entries);
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64 * 1024}}) {
    std::vector<std::string> pieces;
    format_entries_to(
        lines->entries, [&](std::string_view p) { pieces.emplace_back(p); }, piece);
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_FALSE(pieces[i].empty());
      if (i + 1 < pieces.size()) {
        EXPECT_GE(pieces[i].size(), piece);
      }
      joined += pieces[i];
    }
    EXPECT_EQ(joined, formatted) << piece;
  }
}

TEST(ParseForms, AgreeWithTheWholeParseOnTrickyInputs) {
  const std::string cases[] = {
      "",
      "\n",
      "A=1",
      "A=1\r\nB=2\r\n",
      "A=1\rB=2\r",
      "A=1\r",
      "  A = \"x\" \r\n# c\r\n\nb=2",
      "B=2\nA=1\nB=3\nA=4\n",        // the last of a repeated key wins
      "k=1\nK=2\nk\xC3\xA9=3\nk=4",  // case and bytes above ASCII
      "APP_DATABASE_CONNECTION_POOL_SIZE_MAX=1\nAPP_DATABASE_CONNECTION_POOL_SIZE_MIN=2\n"
      "APP_DATABASE_CONNECTION_POOL_SIZE_MAX=3\n",  // keys sharing more than a prefix
      "\xC2\xA0"
      "A\xE2\x80\x83=\xE3\x80\x80v\xC2\x85\n",  // Unicode white space trimmed
      "A=1\noops\nB=2\n",                       // the first malformed line
      "A=1\n=2\n",
      "A=1\n\xFF=2\n",  // not UTF-8
      "# only comments\n\n# and blanks\n",
  };
  for (const std::string& text : cases) expect_forms_agree(text);
  // NUL bytes in keys: a short key's prefix is padded with zeros.
  expect_forms_agree(std::string("A\0B=1\nA=2\nA\0=3\nA\0\0=4\n", 21));
}

// Generated files of many shapes: few and many distinct keys, long shared
// beginnings, comments and blanks among the pairs, CR LF endings.
TEST(ParseForms, AgreeWithTheWholeParseOnGeneratedFiles) {
  std::mt19937 random(20261218);
  const std::string stems[] = {"A", "a", "APP_DATABASE_CONNECTION_", "Z\xC3\xA9", "k", ""};
  for (int round = 0; round < 200; ++round) {
    const int lines = static_cast<int>(random() % 300);
    const unsigned distinct = 1 + random() % (round % 2 ? 5 : 1000);
    std::string text;
    for (int line = 0; line < lines; ++line) {
      switch (random() % 6) {
        case 0:
          text += "# note " + std::to_string(line);
          break;
        case 1:
          text += random() % 2 ? "" : "  ";
          break;
        default:
          text += stems[random() % 6] + std::to_string(random() % distinct) + " = '" +
                  std::to_string(random() % 10) + "'";
      }
      text += random() % 4 ? "\n" : "\r\n";
    }
    expect_forms_agree(text);
  }
}

// A file of several pieces, as the streamed formatter hands it on.
TEST(ParseForms, StreamedFormatOfALargeFileJoinsIntoTheWholeText) {
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    text += "# group " + std::to_string(i) + "\nkey_" + std::to_string((i * 7919) % 20000) +
            "=value " + std::to_string(i) + "\n";
  }
  const auto lines = parse_env_lines(text);
  ASSERT_TRUE(lines.has_value());
  std::string joined;
  std::size_t pieces = 0;
  format_entries_to(lines->entries, [&](std::string_view p) {
    joined += p;
    ++pieces;
  });
  EXPECT_EQ(joined, format_entries(lines->entries));
  EXPECT_GT(pieces, 1u);
}

}  // namespace
}  // namespace varsmith
