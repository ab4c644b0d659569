// The paths of file: URIs open the files they name on Windows: through the
// wide API (the OS layer's read) and through std::filesystem (the server's
// checks of what a schema path is), non-ASCII names and lower-case drive
// letters included.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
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
    wchar_t temp[MAX_PATH + 1];
    const DWORD size = ::GetTempPathW(MAX_PATH + 1, temp);
    ASSERT_GT(size, 0u);
    directory_ = std::wstring(temp, size) + L"varsmith-uri-" +
                 std::to_wstring(::GetCurrentProcessId()) + L"-J\u00fcrgen \u65e5\u672c";
    ASSERT_TRUE(::CreateDirectoryW(directory_.c_str(), nullptr)) << ::GetLastError();
    file_ = directory_ + L"\\\U0001F600 a.env";
    const HANDLE handle = ::CreateFileW(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << ::GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(handle, "A=1\r\n", 5, &written, nullptr));
    ::CloseHandle(handle);
  }
  void TearDown() override {
    ::DeleteFileW(file_.c_str());
    ::RemoveDirectoryW(directory_.c_str());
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
  EXPECT_TRUE(std::filesystem::is_regular_file(*path, error)) << error.message();
  EXPECT_EQ(std::filesystem::path(*path).parent_path().wstring(), directory_);
  EXPECT_EQ(std::filesystem::path(*path).filename().string(), "\xF0\x9F\x98\x80 a.env");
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
