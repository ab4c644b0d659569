#include "varsmith/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>

#include "core/yaml_error.h"
#include "core/yaml_scalar.h"

namespace varsmith {
namespace {

std::string_view type_name(ValueType type) {
  switch (type) {
    case ValueType::String:
      return "string";
    case ValueType::Int:
      return "int";
    case ValueType::Bool:
      return "bool";
  }
  return "?";
}

std::string dump(const std::expected<Schema, SchemaError>& schema) {
  if (!schema) return message(schema.error());
  std::string out;
  for (const SchemaEntry& entry : schema->entries()) {
    if (!out.empty()) out += ' ';
    out.append(entry.key).append(":").append(type_name(entry.type));
  }
  return out;
}

// A compact dump of a load: "KEY:type ..." in schema order, or the failure's
// message.
std::string load(std::string_view text) {
  return dump(load_schema_text(text));
}

struct Case {
  std::string input;
  std::string expected;
};

const std::string kParse = "failed to parse schema YAML: ";
const std::string kSecond =
    kParse + "deserializing from YAML containing more than one document is not supported";

std::string invalid(std::string_view type, std::string_view key) {
  return "invalid type '" + std::string(type) + "' for key '" + std::string(key) +
         "' (expected: string, int, bool)";
}

TEST(Schema, LoadsMappingsOfTypeNames) {
  const Case cases[] = {
      {"", ""},
      {"# only a comment\n\n", ""},
      {"---\n", ""},
      {"--- \n...\n# after\n", ""},
      {"PORT: int\nDEBUG: Boolean\nAPI_URL: string\n", "API_URL:string DEBUG:bool PORT:int"},
      {"PORT: INT", "PORT:int"},
      {"PORT: Integer", "PORT:int"},
      {"PORT: 'int'", "PORT:int"},
      {"PORT: bool\nA: BOOL\nB: boolean\n", "A:bool B:bool PORT:bool"},
      {"PORT: STRING", "PORT:string"},
      {"{PORT: int, DEBUG: bool}", "DEBUG:bool PORT:int"},
      // Key order is by bytes: digits, upper case, lower case; keys keep their case.
      {"port: int\n123: int\nPORT: bool\n", "123:int PORT:bool port:int"},
      {"b: int\nB: int\na: int\n", "B:int a:int b:int"},
      {"'': int", ":int"},
      {"' A ': int", " A :int"},
      // The later duplicate wins, and only the winner's type name is checked.
      {"PORT: int\nPORT: int\n", "PORT:int"},
      {"PORT: string\nPORT: int\n", "PORT:int"},
      {"PORT: float\nPORT: int\n", "PORT:int"},
      // Scalar styles, escapes, folding and tags are YAML's business.
      {"\"P\\x41RT\": int", "PART:int"},
      {"a: |-\n  int\n", "a:int"},
      {"a: >-\n  in\n  t\n", invalid("in t", "a")},
      {"!!str a: !!int bool", "a:bool"},
      {"\xEF\xBB\xBF"
       "a: int\n",
       "a:int"},
      {"\xEF\xBB\xBF"
       "a: int\nb: int\n",
       "a:int b:int"},
      // Aliases stand for the text of the nearer anchored scalar before them.
      {"a: &t int\nb: *t\n", "a:int b:int"},
      {"a: &t bool\nb: *t\nc: &t int\nd: *t\n", "a:bool b:bool c:int d:int"},
      {"&k x: string\n*k: int\n", "x:int"},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.input), c.expected) << c.input;
}

TEST(Schema, UnknownTypeNamesAsWritten) {
  const Case cases[] = {
      {"PORT: float", invalid("float", "PORT")},
      {"PORT: Float", invalid("Float", "PORT")},
      {"PORT:", invalid("", "PORT")},
      {"PORT: null", invalid("null", "PORT")},
      {"PORT: ~", invalid("~", "PORT")},
      {"PORT: ' int'", invalid(" int", "PORT")},
      {"PORT: 'int '", invalid("int ", "PORT")},
      // Only the smallest key's unknown type is reported, wherever it stands.
      {"B: x\nA: y\n", invalid("y", "A")},
      {"B: x\nA: int\n", invalid("x", "B")},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.input), c.expected) << c.input;
}

TEST(Schema, StructuralErrors) {
  const Case cases[] = {
      {"PORT:\n  - x\n",
       kParse + "PORT: invalid type: sequence, expected a string at line 2 column 3"},
      {"a: {b: int}", kParse + "a: invalid type: map, expected a string at line 1 column 4"},
      {"'': [x]", kParse + ": invalid type: sequence, expected a string at line 1 column 5"},
      // A key that is a collection has no path.
      {"x: int\n[a]: int\n",
       kParse + "invalid type: sequence, expected a string at line 2 column 1"},
      {"? {a: b}\n: int\n", kParse + "invalid type: map, expected a string at line 1 column 3"},
      // The root: no location at line 1 column 1.
      {"- a\n", kParse + "invalid type: sequence, expected a map"},
      {"# c\n- a\n", kParse + "invalid type: sequence, expected a map at line 2 column 1"},
      {"hello", kParse + "invalid type: string \"hello\", expected a map"},
      {"42", kParse + "invalid type: integer `42`, expected a map"},
      {"1.5", kParse + "invalid type: floating point `1.5`, expected a map"},
      {"true", kParse + "invalid type: boolean `true`, expected a map"},
      {"~", kParse + "invalid type: unit value, expected a map"},
      {"null", kParse + "invalid type: unit value, expected a map"},
      {"''", kParse + "invalid type: string \"\", expected a map"},
      {"'42'", kParse + "invalid type: string \"42\", expected a map"},
      {"\n\n  hello", kParse + "invalid type: string \"hello\", expected a map at line 3 column 3"},
      // An alias of a collection is located at the collection it stands for.
      {"# c\n&m {a: *m}\n", kParse + "a: invalid type: map, expected a string at line 2 column 1"},
      // The first failure in document order wins.
      {"a: [x]\nb: *nope\n",
       kParse + "a: invalid type: sequence, expected a string at line 1 column 4"},
      {"a: [x]\n@\n", kParse + "a: invalid type: sequence, expected a string at line 1 column 4"},
      {"a: {b: c}\n---\n", kParse + "a: invalid type: map, expected a string at line 1 column 4"},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.input), c.expected) << c.input;
}

TEST(Schema, AnchorsAndDocuments) {
  const Case cases[] = {
      {"a: *t", kParse + "unknown anchor at line 1 column 4"},
      {"*t", kParse + "unknown anchor"},
      {"b: *nope\na: [x]\n", kParse + "unknown anchor at line 1 column 4"},
      // An anchor counts only after its definition.
      {"a: *t\nb: &t int\n", kParse + "unknown anchor at line 1 column 4"},
      {"a: int\n---\n", kSecond},
      {"a: int\n--- x\n", kSecond},
      {"a: float\n---\n", kSecond},  // before the type names are checked
      {"a: int\n---\n]\n", kSecond},
      {"{a: int}\nb\n", kSecond},  // content after the first document's end
      {"---\n---\n", kSecond},
      {"a: int\n...\n# trailing comment\n\n", "a:int"},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.input), c.expected) << c.input;
}

// The problem and context texts and their marks are libyaml 0.2.5's own.
TEST(Schema, SyntaxErrors) {
  const Case cases[] = {
      {"PORT: int\n  DEBUG: bool\n",
       kParse + "mapping values are not allowed in this context at line 2 column 8"},
      {"a: \"\\q\"\n", kParse +
                           "found unknown escape character at line 1 column 5, while parsing a "
                           "quoted scalar at line 1 column 4"},
      {"a: 'x\n", kParse +
                      "found unexpected end of stream at line 2 column 1, while scanning a quoted "
                      "scalar at line 1 column 4"},
      {"a: b\nc\n", kParse +
                        "could not find expected ':' at line 3 column 1, while scanning a simple "
                        "key at line 2 column 1"},
      // A context at the problem's own place is not located twice.
      {"a: b\n@x\n", kParse +
                         "found character that cannot start any token at line 2 column 1, while "
                         "scanning for the next token"},
      // A context at line 1 column 1 is not located.
      {"a: b\n]\n",
       kParse + "did not find expected key at line 2 column 1, while parsing a block mapping"},
      // The very first token: nothing was read before the error.
      {"@a\n",
       kParse + "found character that cannot start any token, while scanning for the next token"},
      {"\"abc\n", kParse +
                      "found unexpected end of stream at line 2 column 1, while scanning a quoted "
                      "scalar"},
      {"%YAML 2.0\n---\n", kParse + "found incompatible YAML document"},
      // Reader errors carry a byte offset only.
      {"a: \x01", kParse + "control characters are not allowed at position 3"},
      // A byte order mark in front counts in the offset, not in lines or columns.
      {"\xEF\xBB\xBF"
       "a: \x01",
       kParse + "control characters are not allowed at position 6"},
      {"\xEF\xBB\xBF"
       "a: b\n@x\n",
       kParse +
           "found character that cannot start any token at line 2 column 1, while scanning for the "
           "next token"},
      {"\xEF\xBB\xBF"
       "a: [x]\n",
       kParse + "a: invalid type: sequence, expected a string at line 1 column 4"},
      // Reported even though the mapping in front of it is complete.
      {"{a: int}\n@\n", kParse + "found character that cannot start any token at line 2 column 1, "
                                 "while scanning for the next token"},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.input), c.expected) << c.input;
}

TEST(Schema, NotUtf8) {
  EXPECT_EQ(load("a: \xFF\n"), "schema is not valid UTF-8");
}

TEST(Schema, DeepNestingIsAStructuralError) {
  const std::size_t depth = 100000;
  std::string sequences = "a: ";
  sequences.append(depth, '[').append(depth, ']').append("\n");
  EXPECT_EQ(load(sequences),
            kParse + "a: invalid type: sequence, expected a string at line 1 column 4");
  std::string maps;
  for (std::size_t i = 0; i < depth; ++i) maps += "{a: ";
  maps.append("x").append(depth, '}');
  EXPECT_EQ(load(maps), kParse + "a: invalid type: map, expected a string at line 1 column 5");
  EXPECT_EQ(load(std::string(depth, '[')), kParse + "invalid type: sequence, expected a map");
}

TEST(Schema, AliasesShareTheirText) {
  // A long anchored type name used by many keys is never copied per key.
  const std::size_t keys = 100000;
  std::string text = "k: &t '";
  text.append(100000, 'x').append("'\n");
  for (std::size_t i = 0; i < keys; ++i)
    text.append("k").append(std::to_string(i)).append(": *t\n");
  auto schema = load_schema_text(text);
  ASSERT_FALSE(schema);
  const auto& error = std::get<InvalidSchemaType>(schema.error());
  EXPECT_EQ(error.key, "k");
  EXPECT_EQ(error.type_name, std::string(100000, 'x'));

  // Many anchors, each redefined and used.
  std::string many;
  for (std::size_t i = 0; i < keys; ++i) {
    std::string n = std::to_string(i), anchor = std::to_string(i % 100);
    many.append("a").append(n).append(": &t").append(anchor).append(" int\n");
    many.append("b").append(n).append(": *t").append(anchor).append("\n");
  }
  auto loaded = load_schema_text(many);
  ASSERT_TRUE(loaded) << message(loaded.error());
  EXPECT_EQ(loaded->entries().size(), 2 * keys);
}

// Texts whose later lines look like keys but are not keys of the root
// mapping, and failures late in a text.
TEST(Schema, LinesThatLookLikeKeys) {
  const Case cases[] = {
      {"a: int\nb: bool\nc: string\n", "a:int b:bool c:string"},
      {"a: int\r\nb: bool\r\nc: string\r\n", "a:int b:bool c:string"},
      {"\xEF\xBB\xBF\u00e9: int\n\u20ac: bool\nz: int\n", "z:int \u00e9:int \u20ac:bool"},
      {"\u00e9\u00e9: int\nb: bool\n\"c\": string\n'd': int\n",
       "b:bool c:string d:int \u00e9\u00e9:int"},
      // Quoted scalars may go on over lines that begin like keys.
      {"a: \"int\nb: x\"\nc: int\n", invalid("int b: x", "a")},
      {"a: 'in\nt'\nc: int\n", invalid("in t", "a")},
      {"\"a\nb\": int\nc: int\n", kParse + "invalid type: string \"a b\", expected a map"},
      // A flow mapping's keys at the start of a line.
      {"{a: int,\nb: bool,\nc: int}\n", "a:int b:bool c:int"},
      {"{a: int,\nb: bool\n", kParse + "did not find expected ',' or '}' at line 3 column 1, while "
                                       "parsing a flow mapping"},
      // Aliases of anchors defined before the line, and anchors redefined after it.
      {"a: &t int\nb: *t\nc: *t\n", "a:int b:int c:int"},
      {"a: &t int\nb: &t bool\nc: *t\n", "a:int b:bool c:bool"},
      {"&k a: int\nb: bool\n*k : string\n", "a:string b:bool"},
      // Tag handles declared for the document.
      {"%TAG !e! tag:example.com,2000:\n---\na: !e!x int\nb: !e!y bool\n", "a:int b:bool"},
      {"a: !e!x int\nb: bool\n",
       kParse + "found undefined tag handle at line 1 column 4, while parsing a node"},
      // Documents that end, or a second one, later on.
      {"a: int\nb: bool\n...\nc: int\n", kSecond},
      {"a: int\nb: bool\n---\nc: int\n", kSecond},
      {"---\na: int\nb: bool\n...\n", "a:int b:bool"},
      // Block values and nested nodes around the line.
      {"a: |\n  int\nb: bool\n", invalid("int\n", "a")},
      {"a:\n- x\nb: int\n",
       kParse + "a: invalid type: sequence, expected a string at line 2 column 1"},
      {"a: int\nb:\n  c: int\nd: int\n",
       kParse + "b: invalid type: map, expected a string at line 3 column 3"},
      {"a: int\nb: [x,\ny]\nc: int\n",
       kParse + "b: invalid type: sequence, expected a string at line 2 column 4"},
      // Explicit keys, keys without a value, and lines that are no keys.
      {"? a\n: int\nb: bool\n", "a:int b:bool"},
      {"a:\nb: int\n", invalid("", "a")},
      {"a: int\nb\nc: int\n", kParse + "could not find expected ':' at line 3 column 1, while "
                                       "scanning a simple key at line 2 column 1"},
      {"a: int\nb: int\n  c: int\n",
       kParse + "mapping values are not allowed in this context at line 3 column 4"},
      // Failures late in the text are located in the whole text.
      {"a: int\nb: int\nc: [x]\n",
       kParse + "c: invalid type: sequence, expected a string at line 3 column 4"},
      {"a: int\nb: int\nc: *nope\n", kParse + "unknown anchor at line 3 column 4"},
      {"a: int\nb: int\nc: \"\\q\"\n", kParse +
                                           "found unknown escape character at line 3 column 5, "
                                           "while parsing a quoted scalar at line 3 column 4"},
      {"a: float\nb: int\nA: huge\n", invalid("huge", "A")},
      {"  a: int\n  b: int\nc: int\n", kSecond},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.input), c.expected) << c.input;
}

TEST(Schema, ManyKeysInKeyOrder) {
  // Keys k000000.. in reverse order; unknown type names are placed early,
  // late, or both in the key order, and late, early and between in the file.
  const std::size_t keys = 200000;
  auto text_with_unknown = [&](std::vector<std::size_t> unknown) {
    std::string text;
    for (std::size_t i = keys; i-- > 0;) {
      std::string n = std::to_string(i);
      std::string key = "k";
      key.append(6 - n.size(), '0').append(n);
      bool bad = std::find(unknown.begin(), unknown.end(), i) != unknown.end();
      text.append(key).append(bad ? ": t" + n : i % 2 ? ": int" : ": bool").append("\n");
    }
    return text;
  };
  auto loaded = load_schema_text(text_with_unknown({}));
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->entries().size(), keys);
  EXPECT_EQ(loaded->entries()[0].key, "k000000");
  EXPECT_EQ(loaded->entries()[keys / 2].key, "k100000");
  EXPECT_EQ(loaded->entries()[keys - 1].key, "k199999");
  EXPECT_EQ(loaded->entries()[keys - 1].type, ValueType::Int);
  EXPECT_EQ(dump(load_schema_text(text_with_unknown({150000}))), invalid("t150000", "k150000"));
  EXPECT_EQ(dump(load_schema_text(text_with_unknown({199999, 30000, 150000}))),
            invalid("t30000", "k030000"));
}

TEST(ValueTypes, NamesAreMatchedAfterLowerCasing) {
  struct NameCase {
    std::string name;
    std::optional<ValueType> expected;
  };
  const NameCase cases[] = {
      {"string", ValueType::String},
      {"String", ValueType::String},
      {"STRING", ValueType::String},
      {"int", ValueType::Int},
      {"Int", ValueType::Int},
      {"INTEGER", ValueType::Int},
      {"bool", ValueType::Bool},
      {"Boolean", ValueType::Bool},
      {"BOOL", ValueType::Bool},
      {"", std::nullopt},
      {"str", std::nullopt},
      {"float", std::nullopt},
      {" int", std::nullopt},
      {"int ", std::nullopt},
      {"integers", std::nullopt},
      // Letters that only look like the Latin ones, or lower-case to more than them.
      {"\xC4\xB0NT", std::nullopt},      // U+0130 lower-cases to i and a combining dot
      {"\xC4\xB1nt", std::nullopt},      // U+0131 dotless i
      {"\xEF\xBC\xA9NT", std::nullopt},  // fullwidth I
  };
  for (const NameCase& c : cases) EXPECT_EQ(parse_value_type(c.name), c.expected) << c.name;
}

TEST(ValueTypes, Descriptions) {
  EXPECT_EQ(description(ValueType::String), "any string");
  EXPECT_EQ(description(ValueType::Int), "an integer (e.g., 42, -10)");
  EXPECT_EQ(description(ValueType::Bool), "true or false");
}

TEST(YamlErrors, SyntaxErrorLocations) {
  struct SyntaxCase {
    YamlSyntaxError error;
    std::string expected;
  };
  const SyntaxCase cases[] = {
      {{"p", 0, {0, 0, 0}, std::nullopt, {}}, "p"},
      {{"p", 7, {0, 0, 0}, std::nullopt, {}}, "p at position 7"},
      {{"p", 7, {12, 1, 0}, std::nullopt, {}}, "p at line 2 column 1"},
      {{"p", 0, {4, 0, 4}, std::nullopt, {}}, "p at line 1 column 5"},
      {{"p", 0, {4, 0, 4}, "c", {0, 0, 0}}, "p at line 1 column 5, c"},
      {{"p", 0, {4, 0, 4}, "c", {3, 0, 3}}, "p at line 1 column 5, c at line 1 column 4"},
      {{"p", 0, {4, 0, 4}, "c", {4, 0, 4}}, "p at line 1 column 5, c"},
      {{"p", 0, {9, 1, 4}, "c", {4, 0, 4}}, "p at line 2 column 5, c at line 1 column 5"},
      {{"p", 0, {0, 0, 0}, "c", {0, 0, 0}}, "p, c"},
      {{"p", 3, {0, 0, 0}, "c", {5, 1, 0}}, "p at position 3, c at line 2 column 1"},
      // libyaml stopped without a problem text: its stage names the failure.
      {{std::nullopt, 0, {9, 1, 4}, std::nullopt, {}, "scanner error"},
       "scanner error at line 2 column 5"},
      {{std::nullopt, 0, {0, 0, 0}, "c", {4, 0, 4}, "parser error"},
       "parser error, c at line 1 column 5"},
      {{std::nullopt, 0, {0, 0, 0}, std::nullopt, {}}, "YAML error"},
  };
  for (const SyntaxCase& c : cases) EXPECT_EQ(syntax_error(c.error).text, c.expected);
}

TEST(YamlErrors, StructuralAndOtherTexts) {
  EXPECT_EQ(structural_error("PORT", "sequence", "a string", {8, 1, 2}).text,
            "PORT: invalid type: sequence, expected a string at line 2 column 3");
  EXPECT_EQ(structural_error(std::nullopt, "map", "a string", {3, 0, 3}).text,
            "invalid type: map, expected a string at line 1 column 4");
  EXPECT_EQ(structural_error(std::nullopt, "sequence", "a map", {0, 0, 0}).text,
            "invalid type: sequence, expected a map");
  EXPECT_EQ(structural_error("", "map", "a string", {0, 0, 0}).text,
            ": invalid type: map, expected a string");
  EXPECT_EQ(unknown_anchor({0, 0, 0}).text, "unknown anchor");
  EXPECT_EQ(unknown_anchor({10, 2, 0}).text, "unknown anchor at line 3 column 1");
  EXPECT_EQ(more_than_one_document().text,
            "deserializing from YAML containing more than one document is not supported");
}

// Three texts in one (g++ 12 warns falsely on a chain of operator+).
std::string joined(std::string_view a, std::string_view b, std::string_view c) {
  std::string text;
  text.append(a).append(b).append(c);
  return text;
}

TEST(YamlScalars, DescriptionsByTheCoreSchema) {
  struct ScalarCase {
    std::string text;
    bool plain;
    std::string expected;
  };
  const ScalarCase cases[] = {
      {"hello", true, "string \"hello\""},
      {"hello", false, "string \"hello\""},
      {"42", false, "string \"42\""},
      {"", false, "string \"\""},
      {"a \"b\"", true, "string \"a \"b\"\""},
      {"~", true, "unit value"},
      {"null", true, "unit value"},
      {"Null", true, "unit value"},
      {"NULL", true, "unit value"},
      {"nULL", true, "string \"nULL\""},
      {"true", true, "boolean `true`"},
      {"True", true, "boolean `true`"},
      {"FALSE", true, "boolean `false`"},
      {"yes", true, "string \"yes\""},
      {"42", true, "integer `42`"},
      {"-10", true, "integer `-10`"},
      {"+7", true, "integer `7`"},
      {"007", true, "integer `7`"},
      {"-0", true, "integer `0`"},
      {"0x1F", true, "integer `31`"},
      {"0o17", true, "integer `15`"},
      {"0o8", true, "string \"0o8\""},
      {"0x", true, "string \"0x\""},
      {"1_000", true, "string \"1_000\""},
      {"+", true, "string \"+\""},
      {"18446744073709551615", true, "integer `18446744073709551615`"},
      {"-9223372036854775808", true, "integer `-9223372036854775808`"},
      {"18446744073709551616", true, "floating point `18446744073709551616.0`"},
      {"-9223372036854775809", true, "floating point `-9223372036854775808.0`"},
      {"0x10000000000000000", true, "string \"0x10000000000000000\""},
      {"1.5", true, "floating point `1.5`"},
      {"-1.5", true, "floating point `-1.5`"},
      {"1.", true, "floating point `1.0`"},
      {".5", true, "floating point `0.5`"},
      {"1e3", true, "floating point `1000.0`"},
      {"2.5E-1", true, "floating point `0.25`"},
      {"1e400", true, "floating point `inf`"},
      {"-1e400", true, "floating point `-inf`"},
      {"1e-400", true, "floating point `0.0`"},
      {"-1e-400", true, "floating point `-0.0`"},
      {"+1.5", true, "floating point `1.5`"},
      {"0.0001e-320", true, "floating point `0.0`"},
      {"12345e-330", true, "floating point `0.0`"},
      {"0.0001e313", true, "floating point `inf`"},
      {joined("1", std::string(400, '0'), ""), true, "floating point `inf`"},
      {joined("0.", std::string(400, '0'), "1"), true, "floating point `0.0`"},
      {"1e99999999999999999999", true, "floating point `inf`"},
      {"1e-99999999999999999999", true, "floating point `0.0`"},
      {".inf", true, "floating point `inf`"},
      {"-.Inf", true, "floating point `-inf`"},
      {".NaN", true, "floating point `NaN`"},
      {".", true, "string \".\""},
      {"1e", true, "string \"1e\""},
      {"1.5.", true, "string \"1.5.\""},
  };
  for (const ScalarCase& c : cases)
    EXPECT_EQ(describe_scalar(c.text, c.plain), c.expected) << c.text;
}

// A program using the library may have set a locale whose decimal point is a
// comma; a number in a schema reads as it does in the C locale.
TEST(YamlScalars, NumbersReadTheSameWhateverTheCallersLocale) {
  struct BackToC {
    ~BackToC() { std::setlocale(LC_ALL, "C"); }
  } back_to_c;
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "this system has no locale de_DE.UTF-8 (Debian: locales-all)";
  }
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  const std::pair<std::string, std::string> cases[] = {
      {"1.5", "floating point `1.5`"},
      {"-2.25e1", "floating point `-22.5`"},
      {".5", "floating point `0.5`"},
      {"1,5", "string \"1,5\""},
      {"1e400", "floating point `inf`"},
      {"18446744073709551616", "floating point `18446744073709551616.0`"},
      {"42", "integer `42`"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(describe_scalar(text, true), expected) << text;
  auto loaded = load_schema_text("1.5\n");
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(message(loaded.error()),
            "failed to parse schema YAML: invalid type: floating point `1.5`, expected a map");
}

}  // namespace
}  // namespace varsmith
