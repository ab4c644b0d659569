// file: URIs as Windows paths and back, on every system: a client on Windows
// names its documents so, whatever machine the tests run on.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "uri.h"

namespace varsmith::lsp {
namespace {

constexpr auto kWindows = PathStyle::windows;
constexpr auto kPosix = PathStyle::posix;

struct UriCase {
  const char* uri;
  std::optional<std::string> path;  // nullopt: names no Windows file
};

TEST(WindowsUri, PathsOfUris) {
  const UriCase cases[] = {
      {"file:///C:/Users/u/app.env", "C:\\Users\\u\\app.env"},
      // Drive letters in either case, and the colon percent-encoded, as
      // one well-known editor sends them.
      {"file:///c:/Users/u/app.env", "C:\\Users\\u\\app.env"},
      {"file:///c%3A/Users/u/app.env", "C:\\Users\\u\\app.env"},
      {"file:///d%3a/x.env", "D:\\x.env"},
      {"FILE://localhost/C:/x.env", "C:\\x.env"},
      {"file:///C:", "C:\\"},
      {"file:///C:/", "C:\\"},
      // Non-ASCII names, percent-encoded UTF-8 kept as UTF-8.
      {"file:///C:/Users/J%C3%BCrgen/%E6%97%A5%E6%9C%AC.env",
       "C:\\Users\\J\xC3\xBCrgen\\\xE6\x97\xA5\xE6\x9C\xAC.env"},
      {"file:///Z:/tmp/%F0%9F%98%80%20x/a.env", "Z:\\tmp\\\xF0\x9F\x98\x80 x\\a.env"},
      // Dots are read as Windows reads them; ".." never leaves the drive.
      {"file:///C:/a/./b/../c.env", "C:\\a\\c.env"},
      {"file:///C:/../../Windows/win.ini", "C:\\Windows\\win.ini"},
      {"file:///C:/a%5C..%5Cb.env", "C:\\b.env"},
      {"file:///C:/a/b.env?x=1#top", "C:\\a\\b.env"},
      // UNC shares: the host is the server, and the share is part of the root.
      {"file://server/share/dir/a.env", "\\\\server\\share\\dir\\a.env"},
      {"file://Server/Share", "\\\\Server\\Share\\"},
      {"file://server/share/../../etc/a.env", "\\\\server\\share\\etc\\a.env"},
      {"file:////server/share/a.env", "\\\\server\\share\\a.env"},
      {"file://server/sh%C3%A4re/a.env", "\\\\server\\sh\xC3\xA4re\\a.env"},
      // Nothing a Windows program could open.
      {"file:///home/u/app.env", std::nullopt},        // no drive
      {"file:///CD:/x.env", std::nullopt},             // no drive letter
      {"file:///1:/x.env", std::nullopt},              // no drive letter
      {"file://server", std::nullopt},                 // no share
      {"file://server/", std::nullopt},                // no share
      {"file:////server", std::nullopt},               // no share
      {"file://ser%5Cver/share/a.env", std::nullopt},  // "\" in the server's name
      {"file:///C:/a.env:secret", std::nullopt},       // a stream of a file
      {"file:///C:/a%00b.env", std::nullopt},          // NUL
      {"file:///C:/%FF.env", std::nullopt},            // no UTF-8 text
      {"file:///C:/%ED%A0%80.env", std::nullopt},      // a surrogate's bytes
      {"untitled:Untitled-1", std::nullopt},
      {"https://example.com/C:/a.env", std::nullopt},
      {"file:", std::nullopt},
  };
  for (const UriCase& c : cases) {
    EXPECT_EQ(path_of_uri(c.uri, kWindows), c.path) << c.uri;
  }
}

TEST(WindowsUri, UrisOfPathsAndBack) {
  struct PathCase {
    const char* path;
    const char* uri;
  };
  const PathCase cases[] = {
      {"C:\\Users\\u\\app.env", "file:///C:/Users/u/app.env"},
      {"c:\\x.env", "file:///C:/x.env"},
      {"C:/mixed\\seps/a.env", "file:///C:/mixed/seps/a.env"},
      {"C:\\", "file:///C:/"},
      {"C:\\My Files\\100%\\#1.env", "file:///C:/My%20Files/100%25/%231.env"},
      {"C:\\J\xC3\xBCrgen\\\xF0\x9F\x98\x80.env", "file:///C:/J%C3%BCrgen/%F0%9F%98%80.env"},
      {"\\\\server\\share\\dir\\a.env", "file://server/share/dir/a.env"},
      // The long forms name the same files.
      {"\\\\?\\C:\\very\\long.env", "file:///C:/very/long.env"},
      {"\\\\?\\UNC\\server\\share\\a.env", "file://server/share/a.env"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(uri_of_path(c.path, kWindows), c.uri) << c.path;
  }
  // Every path of a URI gives that URI back (in its one spelling) and the
  // URI the same path again.
  for (const char* path :
       {"C:\\Users\\u\\app.env", "C:\\My Files\\100%\\#1.env", "C:\\",
        "C:\\J\xC3\xBCrgen\\\xF0\x9F\x98\x80.env", "\\\\server\\share\\a b.env"}) {
    EXPECT_EQ(path_of_uri(uri_of_path(path, kWindows), kWindows), path) << path;
  }
}

TEST(WindowsUri, GenericPaths) {
  EXPECT_EQ(generic_path("C:\\a\\b.env", kWindows), "C:/a/b.env");
  EXPECT_EQ(generic_path("\\\\server\\share\\a.env", kWindows), "//server/share/a.env");
  // A POSIX name may hold a "\": it is no separator there.
  EXPECT_EQ(generic_path("/a\\b/c.env", kPosix), "/a\\b/c.env");
}

// The POSIX side of the same table: what a Windows URI means elsewhere.
TEST(PosixUri, WindowsFormsAreNotLocalFiles) {
  EXPECT_EQ(path_of_uri("file:///C:/a.env", kPosix), "/C:/a.env");
  EXPECT_EQ(path_of_uri("file://server/share/a.env", kPosix), std::nullopt);
  EXPECT_EQ(path_of_uri("file://LOCALHOST/a.env", kPosix), "/a.env");
  EXPECT_EQ(path_of_uri("file:///a%5Cb.env", kPosix), "/a\\b.env");
}

#ifndef _WIN32
// POSIX paths are normalised by hand, to mean the same on every system: as
// the standard library normalises them where it reads POSIX paths.
TEST(PosixUri, NormalisedAsTheStandardLibraryDoes) {
  for (const char* path : {"/", "/a", "/a/", "/a/.", "/a/..", "/a/../..", "/../a", "/a/./b//c/",
                           "/a/b/../", "//a//b", "/.../a", "/a/..b/.c", "/x/100%/#y"}) {
    EXPECT_EQ(path_of_uri(uri_of_path(path, kPosix), kPosix),
              std::filesystem::path(path).lexically_normal().string())
        << path;
  }
}
#endif

}  // namespace
}  // namespace varsmith::lsp
