/*
 * Windows tests of rewrite and read_for_rewrite, each in its own temporary directory: a test
 * writes files through wide paths, calls rewrite with the UTF-8 path the program takes, then
 * checks the outcome message, the bytes on disk and which names remain. Rewrite's optional third
 * argument is a callback that runs after the file has been read and before it is written; tests
 * use it to hold, replace, remove or change the file in that window. Expected failure texts come
 * from message and os_error, so they match whatever text this system gives.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <variant>

#include "../rewrite_outcome.h"
#include "os/file_replace.h"
#include "os/os_error.h"
#include "os/wide_text.h"

namespace varsmith {
namespace {

namespace fs = std::filesystem;

class FileReplaceWindows : public ::testing::Test {
 public:
  void SetUp() override {
    // The process id and the test name make the directory unique per run and per test; remove_all
    // clears anything a crashed earlier run left behind.
    dir_ = fs::temp_directory_path() /
           ("varsmith-replace-" + std::to_string(GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    for (const auto& entry : fs::directory_iterator(dir_)) {
      // A read-only or hidden attribute set by a test would make remove_all fail, so each
      // top-level entry is reset to normal first.
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(dir_);
  }

  // The UTF-8 path of `name` (UTF-8) in the test's directory, as the program takes it.
  std::string path(const std::string& name) const { return to_utf8(wide(name)); }
  // to_wide is dereferenced unchecked, so every name passed here must be valid UTF-8; a name such
  // as "d\\a.env" reaches a subdirectory.
  std::wstring wide(const std::string& name) const {
    return dir_.wstring() + L"\\" + *to_wide(name);
  }

  void write(const std::string& name, const std::string& content) const {
    std::ofstream(fs::path(wide(name)), std::ios::binary) << content;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(fs::path(wide(name)), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  DWORD links(const std::string& name) const {
    // Access 0 asks only for metadata; if the open fails, GetFileInformationByHandle fails too and
    // links returns 0.
    HANDLE file = CreateFileW(wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    BOOL known = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    return known ? info.nNumberOfLinks : 0;
  }
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      found.insert(to_utf8(entry.path().filename().wstring()));
    }
    return found;
  }
  // For ERROR_ACCESS_DENIED this gives "failed to write file: " followed by the system's text and
  // " (os error 5)".
  static std::string failed_write(DWORD code) {
    return "failed to write file: " + message(os_error(static_cast<int>(code)));
  }

  fs::path dir_;
};

TEST_F(FileReplaceWindows, TheNewTextTakesThePlaceOfTheOldKeepingItsAttributes) {
  write(("a.env"), "b=1\na=2\n");
  // The hidden attribute is set before the rewrite; the last check shows it survives, and names()
  // shows no temporary file is left next to it.
  ASSERT_TRUE(SetFileAttributesW(wide("a.env").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_EQ(message_of(rewrite(path("a.env"), "A=2\nB=1\n")), "succeeded");
  EXPECT_EQ(read(("a.env")), "A=2\nB=1\n");
  EXPECT_EQ(names(), std::set<std::string>{"a.env"});
  EXPECT_TRUE(GetFileAttributesW(wide("a.env").c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(FileReplaceWindows, ANonAsciiNameAndBytesThatMeanSomethingToTextModeAreKept) {
  const std::string name = "\xc3\xa9t\xc3\xa9 \xe2\x82\xac.env";
  // Written and read in binary, so the test shows neither rewrite nor read_for_rewrite turns CR LF
  // into LF or stops at CTRL-Z.
  const std::string content = "A=1\x1a\r\nB=2\n";  // CTRL-Z and CR LF are content
  write(name, "old\n");
  ASSERT_EQ(message_of(rewrite(path(name), content)), "succeeded");
  EXPECT_EQ(read(name), content);
  auto again = read_for_rewrite(path(name));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->text, content);
}

TEST_F(FileReplaceWindows, AHardLinkedFileIsOverwrittenInPlaceAndItsCopyRemoved) {
  write(("a.env"), "b=1\na=2\n");
  // b.env is a second name for the same file; both names showing the new text with a link count of
  // 2 means the file was overwritten in place, not swapped for a new one.
  ASSERT_TRUE(CreateHardLinkW(wide("b.env").c_str(), wide("a.env").c_str(), nullptr));
  ASSERT_EQ(message_of(rewrite(path("a.env"), "A=2\nB=1\n")), "succeeded");
  EXPECT_EQ(read(("a.env")), "A=2\nB=1\n");
  EXPECT_EQ(read(("b.env")), "A=2\nB=1\n");
  EXPECT_EQ(links("a.env"), 2u);
  EXPECT_EQ(names(), (std::set<std::string>{"a.env", "b.env"}));
}

// What Windows itself refuses: nothing is written and nothing is left.
TEST_F(FileReplaceWindows, AReadOnlyFileOrOneHeldWithoutSharingIsLeftAlone) {
  write(("ro.env"), "b=1\n");
  ASSERT_TRUE(SetFileAttributesW(wide("ro.env").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(message_of(rewrite(path("ro.env"), "B=1\n")), failed_write(ERROR_ACCESS_DENIED));
  EXPECT_EQ(read(("ro.env")), "b=1\n");

  write(("held.env"), "b=1\n");
  HANDLE held = INVALID_HANDLE_VALUE;
  auto outcome = rewrite(path("held.env"), "B=1\n", [&] {
    // Share mode 0 taken inside the window blocks the write; the handle is closed before the
    // checks so TearDown can delete the file.
    held = CreateFileW(wide("held.env").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  });
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  CloseHandle(held);
  EXPECT_EQ(message_of(outcome), failed_write(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(read(("held.env")), "b=1\n");
  EXPECT_EQ(names(), (std::set<std::string>{"held.env", "ro.env"}));
}

TEST_F(FileReplaceWindows, AFileReplacedOrChangedAfterItWasReadIsNotWritten) {
  const std::string replaced =
      "failed to write file: the file was replaced or removed after it was read; nothing was "
      "written";
  write(("a.env"), "b=1\n");
  EXPECT_EQ(message_of(rewrite(path("a.env"), "B=1\n",
                               [&] {
                                 write(("new.env"), "c=3\n");
                                 // Renaming over a.env puts a different file under the same name;
                                 // rewrite must detect this and leave "c=3\n" untouched.
                                 fs::rename(wide("new.env"), wide("a.env"));
                               })),
            replaced);
  EXPECT_EQ(read(("a.env")), "c=3\n");

  EXPECT_EQ(message_of(rewrite(path("a.env"), "B=1\n", [&] { fs::remove(wide("a.env")); })),
            replaced);
  EXPECT_FALSE(fs::exists(wide("a.env")));

  fs::create_directory(dir_ / "d");
  write(("d\\a.env"), "b=1\n");
  // Removing the whole parent directory is reported the same way as removing or replacing the
  // file.
  EXPECT_EQ(message_of(rewrite(path("d\\a.env"), "B=1\n", [&] { fs::remove_all(dir_ / "d"); })),
            replaced);
  EXPECT_FALSE(fs::exists(dir_ / "d"));

  write(("b.env"), "b=1\n");
  // Same file, new content: this takes the "changed" message rather than the "replaced" one.
  EXPECT_EQ(message_of(rewrite(path("b.env"), "B=1\n", [&] { write(("b.env"), "b=22\n"); })),
            "failed to write file: the file changed after it was read; nothing was written");
  EXPECT_EQ(read(("b.env")), "b=22\n");
  EXPECT_EQ(names(), std::set<std::string>{"b.env"});
}

TEST_F(FileReplaceWindows, WhatIsNotAFileOnDiskIsRefusedOrNotRead) {
  // The NUL device opens but is no regular file; a directory instead fails while reading with code
  // 336.
  EXPECT_EQ(message_of(rewrite("NUL", "A=1\n")),
            "reading: not a regular file, so it cannot be rewritten in place");
  fs::create_directory(dir_ / "d");
  EXPECT_EQ(message_of(rewrite(path("d"), "A=1\n")), "reading: " + message(os_error(336)));
  EXPECT_EQ(message_of(rewrite(path("missing.env"), "A=1\n")),
            "reading: " + message(os_error(ERROR_FILE_NOT_FOUND)));
}

// A file that already holds the text is not written again, so its time
// stays; but it must be one that could be written, as a read-only file
// already formatted is refused just like one that is not.
TEST_F(FileReplaceWindows, TheSameTextIsNotWrittenAgainIfItCouldBe) {
  write(("a.env"), "A=1\n");
  // A write time far in the past, so finding it unchanged afterwards shows the file was not
  // written.
  FILETIME long_ago{0x44ff8000, 0x01c138d1};  // 2001-09-09, which Wine can hold too
  {
    HANDLE file = CreateFileW(wide("a.env").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &long_ago));
    CloseHandle(file);
  }
  EXPECT_EQ(message_of(rewrite(path("a.env"), "A=1\n")), "succeeded");
  WIN32_FILE_ATTRIBUTE_DATA after{};
  ASSERT_TRUE(GetFileAttributesExW(wide("a.env").c_str(), GetFileExInfoStandard, &after));
  EXPECT_EQ(after.ftLastWriteTime.dwLowDateTime, long_ago.dwLowDateTime);
  EXPECT_EQ(after.ftLastWriteTime.dwHighDateTime, long_ago.dwHighDateTime);

  ASSERT_TRUE(SetFileAttributesW(wide("a.env").c_str(), FILE_ATTRIBUTE_READONLY));
  // Even when the text already matches, a read-only file is refused, so the check needs write
  // access.
  EXPECT_EQ(message_of(rewrite(path("a.env"), "A=1\n")), failed_write(ERROR_ACCESS_DENIED));
  EXPECT_EQ(read(("a.env")), "A=1\n");

  write(("held.env"), "A=1\n");
  HANDLE held = INVALID_HANDLE_VALUE;
  auto outcome = rewrite(path("held.env"), "A=1\n", [&] {
    // FILE_SHARE_READ permits other readers but not writers, so equal text still ends in a sharing
    // violation.
    held = CreateFileW(wide("held.env").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  });
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  CloseHandle(held);
  EXPECT_EQ(message_of(outcome), failed_write(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(names(), (std::set<std::string>{"a.env", "held.env"}));
}

}  // namespace
}  // namespace varsmith
