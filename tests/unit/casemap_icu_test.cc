// The checked-in case tables against ICU's full case mapping, code point by
// code point. A target without ICU's library skips this and says why.
#include <gtest/gtest.h>

#if VARSMITH_HAVE_ICU
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <string>

#include "core/casemap.h"

namespace varsmith {
namespace {

using IcuCaseFunction = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*,
                                    UErrorCode*);

// ICU's mapping of one code point, as UTF-8. The locale "" is ICU's root
// locale, not the process's default, so no tr/az/lt rule can apply.
std::string icu_map(IcuCaseFunction map, UChar32 c) {
  UChar source[2];
  int32_t source_length = 0;
  U16_APPEND_UNSAFE(source, source_length, c);
  UChar mapped[16];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t mapped_length = map(mapped, 16, source, source_length, "", &status);
  char utf8[64];
  int32_t utf8_length = 0;
  u_strToUTF8(utf8, sizeof utf8, &utf8_length, mapped, mapped_length, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status) << " at U+" << std::hex << c;
  return std::string(utf8, static_cast<std::size_t>(utf8_length));
}

std::string utf8_of(UChar32 c) {
  char bytes[4];
  int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, c);
  return std::string(bytes, static_cast<std::size_t>(length));
}

std::string hex(UChar32 c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// Makes ICU's default locale Turkish for the test's duration: if the oracle
// fell back to the default locale, i and İ would differ and the test would say so.
class TurkishDefaultLocale {
 public:
  TurkishDefaultLocale() : saved_(uloc_getDefault()) {
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault("tr_TR", &status);
  }
  ~TurkishDefaultLocale() {
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(saved_.c_str(), &status);
  }

 private:
  std::string saved_;
};

TEST(CasemapIcu, TablesAreBuiltFromIcusUnicodeVersion) {
  UVersionInfo version;
  u_getUnicodeVersion(version);
  const std::string icu = std::to_string(version[0]) + "." + std::to_string(version[1]) + "." +
                          std::to_string(version[2]);
  EXPECT_EQ(casemap_unicode_version(), icu)
      << "the tables and ICU come from different Unicode versions; the comparison below "
         "would report their differences as faults";
}

// Every code point but the surrogates, alone, mapped both ways. ICU's root
// locale has one context rule, Final_Sigma, which never applies to a lone
// character, so the two must agree everywhere. Then all code points at once,
// which exercises the ASCII runs and the switches between runs and tables.
TEST(CasemapIcu, EveryCodePointAgreesWithRootLocaleFullMapping) {
  const TurkishDefaultLocale turkish;
  std::string all, all_upper, all_lower;
  int mismatches = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    const std::string text = utf8_of(c);
    const std::string upper = icu_map(u_strToUpper, c);
    const std::string lower = icu_map(u_strToLower, c);
    const std::string our_upper = to_upper(text);
    const std::string our_lower = to_lower(text);
    if (our_upper != upper || our_lower != lower) {
      if (++mismatches <= 20) {
        ADD_FAILURE() << hex(c) << ": upper " << testing::PrintToString(our_upper) << " vs ICU "
                      << testing::PrintToString(upper) << ", lower "
                      << testing::PrintToString(our_lower) << " vs ICU "
                      << testing::PrintToString(lower);
      }
    }
    all += text;
    all_upper += upper;
    all_lower += lower;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_TRUE(to_upper(all) == all_upper);
  EXPECT_TRUE(to_lower(all) == all_lower);
}

}  // namespace
}  // namespace varsmith

#else

TEST(CasemapIcu, EveryCodePointAgreesWithRootLocaleFullMapping) {
  GTEST_SKIP() << "ICU's library (libicu-dev) is not installed for this target, so there is "
                  "no second case mapping to compare the tables with";
}

#endif
