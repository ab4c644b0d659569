// The paths of file: URIs open the files they name on Windows: through the
// wide API (the OS layer's read) and through std::filesystem as the OS layer
// hands paths to it (the server's checks of what a schema path is), non-ASCII
// names and lower-case drive letters included.
// No <windows.h> here: the server's own "rpc.h" would stand in for the
// system's. The standard library reaches the wide API itself.
#include <gtest/gtest.h>
#include <process.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/files.h"
#include "os/wide_text.h"
#include "uri.h"

namespace varsmith::lsp {
namespace {

// A directory of its own under the system's temporary directory, with a file
// of a non-ASCII name in it; both removed at the end.
class WidePath : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = (std::filesystem::temp_directory_path() /
                  (L"varsmith-uri-" + std::to_wstring(::_getpid()) + L"-J\u00fcrgen \u65e5\u672c"))
                     .wstring();
    ASSERT_TRUE(std::filesystem::create_directory(directory_));
    file_ = directory_ + L"\\\U0001F600 a.env";
    std::ofstream(std::filesystem::path(file_), std::ios::binary) << "A=1\r\n";
    ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(file_)));
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(directory_), error);
  }
  std::wstring directory_, file_;
};

TEST_F(WidePath, UriOfTheFileOpensIt) {
  const std::string uri = uri_of_path(to_utf8(file_));
  ASSERT_TRUE(uri.starts_with("file:///")) << uri;
  const auto path = path_of_uri(uri);
  ASSERT_TRUE(path.has_value()) << uri;
  EXPECT_EQ(to_wide(*path), file_);
  EXPECT_EQ(read_file(*path), std::string("A=1\r\n"));
  std::error_code error;
  EXPECT_TRUE(std::filesystem::is_regular_file(native_path(*path), error)) << error.message();
  EXPECT_EQ(native_path(*path).parent_path().wstring(), directory_);
  EXPECT_EQ(path_text(native_path(*path).filename()), "\xF0\x9F\x98\x80 a.env");
}

TEST_F(WidePath, LowerCaseDriveAndEncodedColonOpenTheSameFile) {
  std::string uri = uri_of_path(to_utf8(file_));
  ASSERT_EQ(uri.substr(9, 1), ":") << uri;
  // file:///C:/... as file:///c%3A/...
  uri.replace(8, 2, std::string{static_cast<char>(uri[8] - 'A' + 'a')} + "%3A");
  const auto path = path_of_uri(uri);
  ASSERT_TRUE(path.has_value()) << uri;
  EXPECT_EQ(to_wide(*path), file_);
  EXPECT_EQ(read_file(*path), std::string("A=1\r\n"));
}

}  // namespace
}  // namespace varsmith::lsp
