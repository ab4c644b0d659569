// A failed property of a fuzz target: says which and aborts, so that libFuzzer
// keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

/// Key order as the program sorts keys: bytes compared as unsigned numbers,
/// a prefix first, which std::string_view's own comparison already is
/// (char_traits<char> compares like memcmp).
inline bool key_less(std::string_view a, std::string_view b) {
  return a < b;
}

#define FUZZ_REQUIRE(condition)                                                             \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)
