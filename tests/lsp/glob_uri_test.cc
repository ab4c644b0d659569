// The settings' glob patterns and the file: URIs of documents.
#include <gtest/gtest.h>

#include "glob.h"
#include "uri.h"

namespace varsmith::lsp {
namespace {

TEST(Glob, Patterns) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  const Case kCases[] = {
      {".env", ".env", true},
      {".env.*", ".env.local", true},
      {".env.*", ".env", false},
      {"*.env", "app.env", true},
      {"*.env", "dir/app.env", false},
      {"**/*.env", "dir/sub/app.env", true},
      {"**/*.env", "app.env", true},
      {"config/**", "config/a/b", true},
      {"config/*", "config/a/b", false},
      {"?.env", "a.env", true},
      {"?.env", "ab.env", false},
      {"[ab].env", "b.env", true},
      {"[!ab].env", "b.env", false},
      {"[a-c]x", "cx", true},
      {".env.{local,prod}", ".env.prod", true},
      {".env.{local,prod}", ".env.test", false},
      {"{a,{b,c}}.env", "c.env", true},
      {"[unclosed", "[unclosed", true},
      {"{unclosed", "{unclosed", true},
      {"**", "a/b/c", true},
      {"config/**", "config", false},
      {"/abs/**/x.env", "/abs/x.env", true},
      {"/abs/**/x.env", "/abs/a/b/x.env", true},
      {"a/**/b/**/c", "a/x/b/y/z/c", true},
      {"a/**/b/**/c", "a/x/c", false},
      {"*a*b*c", "xaybzc", true},
      {"*a*b*c", "xaybzcd", false},
      {"a*", "a/b", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(glob_match(c.pattern, c.path), c.matches) << c.pattern << " on " << c.path;
  }
}

// Work is counted in steps; a matcher that backtracks or recurses per
// wildcard takes many times the bound (or overflows its stack, under the
// sanitizers as a crash) on these.
TEST(Glob, WorkIsBoundedByPatternTimesPath) {
  struct Case {
    std::string pattern;
    std::string path;
    std::size_t alternatives;
  };
  const std::string a200(200, 'a');
  std::string deep_path;  // "a/a/.../a", 2,000 segments
  for (int i = 0; i < 2000; ++i) deep_path += i ? "/a" : "a";
  std::string globstars;
  for (int i = 0; i < 300; ++i) globstars += "**/";
  std::string pairs;
  for (int i = 0; i < 6; ++i) pairs += "{a,b}";
  const Case kCases[] = {
      {"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", a200, 1},
      {"**/**/**/**/**/**/**/**/**/**/b", a200 + "/" + a200, 1},
      {std::string(200000, '*') + "x", "abc", 1},
      {globstars + "nomatch", deep_path, 1},
      {"{" + globstars + "x," + globstars + "y," + globstars + "z}", deep_path, 3},
      {pairs + "c", std::string(6, 'a'), 64},
  };
  for (const Case& c : kCases) {
    std::size_t steps = 0;
    EXPECT_FALSE(glob_match(c.pattern, c.path, &steps)) << c.pattern.substr(0, 40);
    const std::size_t bound = c.alternatives * (c.pattern.size() + 1) * (c.path.size() + 1);
    EXPECT_LE(steps, bound) << c.pattern.substr(0, 40);
    EXPECT_GT(steps, 0u) << c.pattern.substr(0, 40);
  }
}

TEST(Glob, LimitsOfBracesAndSize) {
  std::string pairs;
  for (int i = 0; i < 30; ++i) pairs += "{a,b}";
  std::size_t steps = 0;
  // 2^30 alternatives: refused before any is tried.
  EXPECT_FALSE(glob_match(pairs + "c", std::string(30, 'a'), &steps));
  EXPECT_EQ(steps, 0u);
  // Nesting deeper than any real pattern is refused too, without recursing per level.
  EXPECT_FALSE(glob_match(std::string(100000, '{') + "a" + std::string(100000, '}'), "a"));
  EXPECT_TRUE(glob_match("{{{{a}}}}", "a"));
  EXPECT_TRUE(glob_match("{a,b}{c,d}{e,f}", "bde"));
  // A pair above the work limit matches nothing, even where it would match.
  EXPECT_FALSE(glob_match(std::string(5000, '?'), std::string(5000, 'a')));
  EXPECT_TRUE(glob_match(std::string(500, '?'), std::string(500, 'a')));
}

TEST(Glob, CacheAgreesWithTheMatcher) {
  GlobCache cache;
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(cache.match("**/*.env", "a/b.env"));
    EXPECT_FALSE(cache.match("**/*.env", "a/b.txt"));
    EXPECT_TRUE(cache.match("*.env", "b.env"));
  }
}

TEST(Uri, PathsBothWays) {
  // POSIX paths on every system; Windows paths are in uri_test.cc.
  EXPECT_EQ(path_of_uri("file:///home/u/app.env", PathStyle::posix), "/home/u/app.env");
  EXPECT_EQ(path_of_uri("file:///home/u/my%20dir/%C3%A9.env", PathStyle::posix), "/home/u/my dir/\xC3\xA9.env");
  EXPECT_EQ(path_of_uri("FILE://localhost/a/../b.env", PathStyle::posix), "/b.env");
  EXPECT_EQ(path_of_uri("untitled:Untitled-1", PathStyle::posix), std::nullopt);
  EXPECT_EQ(path_of_uri("file://otherhost/a.env", PathStyle::posix), std::nullopt);
  EXPECT_EQ(uri_of_path("/a b/\xC3\xA9.env", PathStyle::posix), "file:///a%20b/%C3%A9.env");
  EXPECT_EQ(path_of_uri(uri_of_path("/x/100%/#y", PathStyle::posix), PathStyle::posix), "/x/100%/#y");
  EXPECT_EQ(file_name_of_uri("file:///a/b/.env.local"), ".env.local");
  EXPECT_EQ(file_name_of_uri("untitled:x.env"), "untitled:x.env");
}

}  // namespace
}  // namespace varsmith::lsp
