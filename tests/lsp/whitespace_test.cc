// The server's own trim, which must cut exactly where the parser's does: the
// key ranges of a line being typed depend on it.
#include "whitespace.h"

#include <gtest/gtest.h>

namespace varsmith::lsp {
namespace {

TEST(Whitespace, TrimsTheWhiteSpaceSetOnly) {
  const std::pair<const char*, const char*> kCases[] = {
      {"  a b \t", "a b"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},                              // U+00A0, U+3000
      {"\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\xA8", "x"},              // U+2000, U+200A, U+2028
      {"\xC2\x85x\xE1\x9A\x80", "x"},                              // U+0085, U+1680
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},                          // U+FEFF stays
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // U+200B stays
      {"\x0B\x0C\r x\n", "x"},
      {"x\xC3\xA9", "x\xC3\xA9"},
      {" \xFF ", "\xFF"},  // a stray byte is not white space
      {"   ", ""},
      {"", ""},
  };
  for (const auto& [text, trimmed] : kCases) EXPECT_EQ(trim_space(text), trimmed) << text;
}

}  // namespace
}  // namespace varsmith::lsp
