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
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(glob_match(c.pattern, c.path), c.matches) << c.pattern << " on " << c.path;
  }
}

TEST(Glob, PatternsThatBacktrackFinishInReasonableWork) {
  const std::string path(200, 'a');
  EXPECT_FALSE(glob_match("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", path));
  EXPECT_FALSE(glob_match("**/**/**/**/**/**/**/**/**/**/b", path + "/" + path));
  std::string braces;
  for (int i = 0; i < 30; ++i) braces += "{a,b}";
  EXPECT_FALSE(glob_match(braces + "c", std::string(30, 'a')));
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
