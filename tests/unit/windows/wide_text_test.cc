#include "os/wide_text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "os/platform.h"

namespace varsmith {
namespace {

TEST(WideText, EveryUtf16NameComesBackUnchanged) {
  struct Case {
    std::wstring wide;
    std::string utf8;
  };
  const Case cases[] = {
      {L"", ""},
      {L"a.env", "a.env"},
      {L"\u00e9t\u00e9.env", "\xc3\xa9t\xc3\xa9.env"},
      {L"\u20ac", "\xe2\x82\xac"},
      {L"\U0001F600.env", "\xf0\x9f\x98\x80.env"},  // a surrogate pair
      // Lone surrogates: the three bytes UTF-8 would give them.
      {std::wstring(1, L'\xD800') + L"x", "\xed\xa0\x80x"},
      {L"x" + std::wstring(1, L'\xDFFF'), "x\xed\xbf\xbf"},
      {std::wstring{L'\xDC00', L'\xD800'}, "\xed\xb0\x80\xed\xa0\x80"},  // in the wrong order
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_utf8(c.wide), c.utf8);
    EXPECT_EQ(to_wide(c.utf8), c.wide) << c.utf8;
  }
}

// A name with a lone surrogate reads as a name that is not UTF-8 on POSIX.
TEST(WideText, ALoneSurrogateIsNotValidUtf8) {
  EXPECT_FALSE(is_valid_utf8(to_utf8(std::wstring(1, L'\xD83D'))));
  EXPECT_TRUE(is_valid_utf8(to_utf8(L"\U0001F600")));
}

TEST(WideText, BytesThatFormNoCodePointAreRefused) {
  for (std::string bytes : {"\xff", "a\x80", "\xc3", "\xe2\x82", "\xc0\x80", "\xe0\x80\x80",
                            "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80"}) {
    EXPECT_EQ(to_wide(bytes), std::nullopt) << testing::PrintToString(bytes);
  }
}

// A name is shown with one U+FFFD for each lone surrogate, however the
// program holds it.
TEST(WideText, ANameIsShownWithOneReplacementPerLoneSurrogate) {
  struct Case {
    std::wstring wide;
    std::string shown;
  };
  const Case cases[] = {
      {L"a.env", "a.env"},
      {L"\U0001F600.env", "\xf0\x9f\x98\x80.env"},
      {std::wstring(1, L'\xD800') + L".env", "\xef\xbf\xbd.env"},
      {L"x" + std::wstring(1, L'\xDFFF'), "x\xef\xbf\xbd"},
      {std::wstring{L'\xDC00', L'\xD800'}, "\xef\xbf\xbd\xef\xbf\xbd"},
      {std::wstring{L'\xD83D', L'\xD83D', L'\xDE00'}, "\xef\xbf\xbd\xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_utf8_shown(c.wide), c.shown);
    EXPECT_EQ(shown_path(to_utf8(c.wide)), c.shown);
  }
  // Bytes no Windows name gives: each ill-formed piece, as on POSIX.
  EXPECT_EQ(shown_path("\xff.env"), "\xef\xbf\xbd.env");
}

}  // namespace
}  // namespace varsmith
