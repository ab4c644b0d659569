#include "core/casemap.h"

#include <gtest/gtest.h>

#include <string>

namespace varsmith {
namespace {

struct Case {
  std::string_view input;
  std::string_view upper;
  std::string_view lower;
};

// One line per case: the input, its upper-case form and its lower-case form.
const Case kCases[] = {
    {"", "", ""},
    {"api_Key-9", "API_KEY-9", "api_key-9"},
    {"@[`{ AZaz", "@[`{ AZAZ", "@[`{ azaz"},  // the bytes around the letters stay
    {"ß", "SS", "ß"},                         // U+00DF grows to two letters
    {"ẞ", "ẞ", "ß"},                          // U+1E9E capital sharp s
    {"iI", "II", "ii"},                       // no locale rule for i
    {"ı", "I", "ı"},                          // U+0131 dotless i: 2 bytes to 1
    {"İ", "İ", "i\xCC\x87"},                  // U+0130 lowers to i + U+0307
    {"ŉ", "ʼN", "ŉ"},                         // U+0149 -> U+02BC N
    {"ǰ", "J\xCC\x8C", "ǰ"},                  // U+01F0 -> J + U+030C
    {"ﬃ", "FFI", "ﬃ"},                        // U+FB03 ligature
    {"ﬓ", "ՄՆ", "ﬓ"},                         // U+FB13 Armenian ligature
    {"привет Ёж", "ПРИВЕТ ЁЖ", "привет ёж"},
    {"αβγ ΑΒΓ", "ΑΒΓ ΑΒΓ", "αβγ αβγ"},
    {"ΐ", "\xCE\x99\xCC\x88\xCC\x81", "ΐ"},  // U+0390 -> U+0399 U+0308 U+0301
    // U+1F80 and U+1F88 upper-case fully to U+1F08 U+0399, not to the simple U+1F88.
    {"ᾀᾈ", "ἈΙἈΙ", "ᾀᾀ"},
    // No Final_Sigma: a closing capital sigma lowers to σ like any other.
    {"ΟΔΟΣ", "ΟΔΟΣ", "οδοσ"},
    {"ǅ", "Ǆ", "ǆ"},  // U+01C5 title-case digraph
    {"ǆǄ", "ǄǄ", "ǆǆ"},
    {"ⱥ", "Ⱥ", "ⱥ"},                       // U+2C65 (3 bytes) <-> U+023A (2 bytes)
    {"ɐ", "Ɐ", "ɐ"},                       // U+0250 (2 bytes) <-> U+2C6F (3 bytes)
    {"Ꭰꭰ", "ᎠᎠ", "ꭰꭰ"},            // Cherokee U+13A0 <-> U+AB70
    {"𐐨𐐀", "𐐀𐐀", "𐐨𐐨"},                    // Deseret, four bytes each
    {"𞤢𞤀", "𞤀𞤀", "𞤢𞤢"},  // Adlam, near the end of the cased range
    {"日本 € 7 😀 \xF4\x8F\xBF\xBF", "日本 € 7 😀 \xF4\x8F\xBF\xBF", "日本 € 7 😀 \xF4\x8F\xBF\xBF"},
    {std::string_view("a\0b", 3), std::string_view("A\0B", 3), std::string_view("a\0b", 3)},
    {"straße_ключ", "STRASSE_КЛЮЧ", "straße_ключ"},
    // ASCII runs longer than a word on both sides of non-ASCII text.
    {"abcdefghijklmnopqrstuvwxyzäbcdefghijklmnopq", "ABCDEFGHIJKLMNOPQRSTUVWXYZÄBCDEFGHIJKLMNOPQ",
     "abcdefghijklmnopqrstuvwxyzäbcdefghijklmnopq"},
    {"ЖABCDEFGHIJKLMNOPж", "ЖABCDEFGHIJKLMNOPЖ", "жabcdefghijklmnopж"},
};

TEST(Casemap, HandCases) {
  for (const Case& c : kCases) {
    EXPECT_EQ(to_upper(c.input), c.upper) << "to_upper(" << c.input << ')';
    EXPECT_EQ(to_lower(c.input), c.lower) << "to_lower(" << c.input << ')';
  }
}

TEST(Casemap, MalformedBytesPassThroughUnchanged) {
  // Callers pass valid UTF-8; anything else must still stay inside the buffer.
  const Case cases[] = {
      {"\xFF", "\xFF", "\xFF"},
      {"a\xC3", "A\xC3", "a\xC3"},
      {"\xE2\x82", "\xE2\x82", "\xE2\x82"},
      {"\xF0\x9F\x98"
       "b",
       "\xF0\x9F\x98"
       "B",
       "\xF0\x9F\x98"
       "b"},
      {"\x80Zz", "\x80ZZ", "\x80zz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_upper(c.input), c.upper) << testing::PrintToString(c.input);
    EXPECT_EQ(to_lower(c.input), c.lower) << testing::PrintToString(c.input);
  }
}

}  // namespace
}  // namespace varsmith
