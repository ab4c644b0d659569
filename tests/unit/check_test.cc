/*
 * Tests the schema check: the rules for int and bool values, the text report that validate and
 * render_report give for a YAML schema against env file text, and the report's sizes and order on
 * a million keys each side. The report helper runs load_schema_text, parse_env_text, validate and
 * render_report in that order. If the schema or the env text fails to load, it returns that step's
 * error as text and stops. Otherwise it returns the rendered report and can also hand back whether
 * the check passed.
 */
#include "varsmith/check.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace varsmith {
namespace {

TEST(Check, IntRule) {
  struct Case {
    std::string value;
    bool fits;
  };
  // An int is one optional sign and then ASCII digits only, and the value must fit in a signed
  // 64-bit range. Leading zeros do not count toward the size: 100 zeros and a 1 fits, while
  // 9223372036854775808 is one past the largest value and does not.
  const Case cases[] = {
      {"42", true},
      {"-10", true},
      {"+5", true},
      {"0042", true},
      {"007", true},
      {"+0", true},
      {"-0", true},
      {"0", true},
      {std::string(100, '0') + "1", true},
      {"9223372036854775807", true},
      {"-9223372036854775808", true},
      {"+9223372036854775807", true},
      {"00009223372036854775807", true},
      {"9223372036854775808", false},
      {"-9223372036854775809", false},
      {"18446744073709551616", false},
      {"99999999999999999999999", false},
      {"", false},
      {"+", false},
      {"-", false},
      {"4 2", false},
      {" 42", false},
      {"1_000", false},
      {"1.0", false},
      {"1e3", false},
      {"0x10", false},
      {"--1", false},
      {"+-1", false},
      {"1-", false},
      {"\xD9\xA4\xD9\xA2", false},  // Arabic-Indic digits
      {"\xEF\xBC\x91", false},      // fullwidth one
  };
  for (const Case& c : cases) EXPECT_EQ(fits_int(c.value), c.fits) << c.value;
}

TEST(Check, BoolRule) {
  struct Case {
    std::string value;
    bool fits;
  };
  // A bool is the whole word true or false, in any mix of upper and lower case. Nothing else
  // counts, not even 1, yes or a leading space.
  const Case cases[] = {
      {"true", true},        {"false", true},
      {"TRUE", true},        {"False", true},
      {"tRuE", true},        {"yes", false},
      {"no", false},         {"on", false},
      {"1", false},          {"0", false},
      {"t", false},          {"", false},
      {" true", false},      {"truex", false},
      {"falsefalse", false}, {"\xEF\xBD\x94rue", false},  // fullwidth t
  };
  for (const Case& c : cases) EXPECT_EQ(fits_bool(c.value), c.fits) << c.value;
  // A String accepts any value, including an empty one.
  EXPECT_TRUE(fits(ValueType::String, ""));
  EXPECT_TRUE(fits(ValueType::String, "anything at all"));
}

// The report for a schema given as YAML against an env file's text.
std::string report(std::string_view schema_text, std::string env_text, bool* passed = nullptr) {
  auto schema = load_schema_text(schema_text);
  // Leaves *passed as it was, so a case that never reaches validate fails the passed check below.
  if (!schema) return "schema: " + message(schema.error());
  auto env = parse_env_text(std::move(env_text));
  if (!env) return "env: " + message(env.error());
  CheckReport result = validate(*schema, *env);
  if (passed) *passed = result.passed();
  return render_report(result);
}

TEST(Check, ReportForms) {
  struct Case {
    std::string schema;
    std::string env;
    std::string expected;
    bool passed;
  };
  // The report lists missing keys first, then invalid values, then extra-key warnings, and ends
  // with a summary line. Keys are compared by exact bytes ("port" does not match "PORT"). Warnings
  // alone never fail a check. When an env key appears twice, the later value is the one checked,
  // and a repeated extra key is reported once.
  const Case cases[] = {
      {"", "", "\u2713 validation passed\n", true},
      {"", "# only a comment\n\n", "\u2713 validation passed\n", true},
      {"", "A=1\nB=2\n",
       "warning: extra key not in schema: A\nwarning: extra key not in schema: B\n"
       "\u2713 validation passed with 2 warning(s)\n",
       true},
      {"DEBUG: bool\nNAME: string\nPORT: int\n", "PORT=80a\nDEBUG=yes\nEXTRA=1\n",
       "error: missing required key: NAME\n"
       "error: key 'DEBUG' has invalid value 'yes' (expected true or false)\n"
       "error: key 'PORT' has invalid value '80a' (expected an integer (e.g., 42, -10))\n"
       "warning: extra key not in schema: EXTRA\n"
       "\u2717 validation failed with 3 error(s)\n",
       false},
      {"PORT: int", "PORT=80\n", "\u2713 validation passed\n", true},
      {"PORT: int", "PORT=\"42\"\n", "\u2713 validation passed\n", true},
      {"PORT: int", "PORT=\" 42\"\n",
       "error: key 'PORT' has invalid value ' 42' (expected an integer (e.g., 42, -10))\n"
       "\u2717 validation failed with 1 error(s)\n",
       false},
      {"PORT: int", "PORT=abc\nPORT=42\n", "\u2713 validation passed\n", true},
      {"NAME: string", "NAME=\n", "\u2713 validation passed\n", true},
      {"port: int", "PORT=1\n",
       "error: missing required key: port\nwarning: extra key not in schema: PORT\n"
       "\u2717 validation failed with 1 error(s)\n",
       false},
      // Missing keys come first even when they sort after the invalid ones.
      {"a: int\nz: string\n", "a=x\nY=1\n",
       "error: missing required key: z\n"
       "error: key 'a' has invalid value 'x' (expected an integer (e.g., 42, -10))\n"
       "warning: extra key not in schema: Y\n"
       "\u2717 validation failed with 2 error(s)\n",
       false},
      // Within each group, byte order: B, a, b.
      {"b: string\nB: string\na: string\n", "",
       "error: missing required key: B\nerror: missing required key: a\n"
       "error: missing required key: b\n\u2717 validation failed with 3 error(s)\n",
       false},
      {"b: int\nB: int\na: int\n", "b=x\na=y\nB=z\n",
       "error: key 'B' has invalid value 'z' (expected an integer (e.g., 42, -10))\n"
       "error: key 'a' has invalid value 'y' (expected an integer (e.g., 42, -10))\n"
       "error: key 'b' has invalid value 'x' (expected an integer (e.g., 42, -10))\n"
       "\u2717 validation failed with 3 error(s)\n",
       false},
      {"", "b=1\nB=1\na=1\nb=2\n",
       "warning: extra key not in schema: B\nwarning: extra key not in schema: a\n"
       "warning: extra key not in schema: b\n\u2713 validation passed with 3 warning(s)\n",
       true},
      // A schema key with surrounding spaces never matches a (trimmed) env key.
      {"' A': string", "A=1\n",
       "error: missing required key:  A\nwarning: extra key not in schema: A\n"
       "\u2717 validation failed with 1 error(s)\n",
       false},
      // Values are shown as held: the parser's quotes gone, nothing escaped.
      {"F: bool", "F='it's'\n",
       "error: key 'F' has invalid value 'it's' (expected true or false)\n"
       "\u2717 validation failed with 1 error(s)\n",
       false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected result, so a report that never sets it cannot pass by
    // chance.
    bool passed = !c.passed;
    EXPECT_EQ(report(c.schema, c.env, &passed), c.expected) << c.schema << " / " << c.env;
    EXPECT_EQ(passed, c.passed) << c.schema << " / " << c.env;
  }
}

TEST(Check, MillionKeysEachSide) {
  // Every other key is shared; the schema's own keys are missing and the env
  // file's own keys are extra.
  const std::size_t n = 1000000;
  std::vector<std::pair<std::string, ValueType>> required;
  std::string env_text;
  for (std::size_t i = 0; i < n; ++i) {
    char key[16];
    // %07zu pads each number to seven digits, so the byte order of the keys matches their numeric
    // order. That is what the front, back and is_sorted checks below depend on.
    std::snprintf(key, sizeof key, "K%07zu", i);
    if (i % 2 == 0) required.emplace_back(key, ValueType::Int);
    env_text.append(key).append(i % 4 == 0 ? "=1\n" : "=x\n");
    char own[16];
    std::snprintf(own, sizeof own, "S%07zu", i);
    if (i % 2 == 1) required.emplace_back(own, ValueType::String);
  }
  // Schema::of builds the schema straight from the pairs, without reading YAML.
  const Schema schema = Schema::of(required);
  auto env = parse_env_text(std::move(env_text));
  ASSERT_TRUE(env);
  CheckReport result = validate(schema, *env);
  EXPECT_EQ(result.missing_keys.size(), n / 2);
  EXPECT_EQ(result.invalid_values.size(), n / 4);
  EXPECT_EQ(result.extra_keys.size(), n / 2);
  // S0000001 comes from the first odd i, K0000002 from i = 2 (the first with i % 4 == 2), and
  // K0999999 is the largest odd K key.
  EXPECT_EQ(result.missing_keys.front(), "S0000001");
  EXPECT_EQ(result.invalid_values.front().key, "K0000002");
  EXPECT_EQ(result.extra_keys.back(), "K0999999");
  EXPECT_TRUE(std::is_sorted(result.missing_keys.begin(), result.missing_keys.end()));
  EXPECT_TRUE(std::is_sorted(result.extra_keys.begin(), result.extra_keys.end()));
}

}  // namespace
}  // namespace varsmith
