#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "os/os_error.h"
#include "os/platform.h"
#include "varsmith/error.h"

namespace varsmith {
namespace {

// What this system says for `code`, obtained on its own, without the line end.
std::string system_text(DWORD code) {
  wchar_t buffer[1024];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, buffer, 1024, nullptr);
  if (length == 0) return "";
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n')) --length;
  char out[4096];
  int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), out, sizeof out,
                                 nullptr, nullptr);
  return std::string(out, static_cast<std::size_t>(size));
}

TEST(WindowsErrorMessages, AreTheSystemsTextWithoutItsLineEnd) {
  for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                     ERROR_SHARING_VIOLATION, ERROR_DISK_FULL, ERROR_BROKEN_PIPE, ERROR_NO_DATA}) {
    const std::string text = system_text(code);
    ASSERT_FALSE(text.empty()) << code;
    EXPECT_EQ(os_error_text(static_cast<int>(code)), text);
    EXPECT_EQ(message(os_error(static_cast<int>(code))),
              text + " (os error " + std::to_string(code) + ")");
  }
}

// The program's own failure for a directory named as a file reads the same
// on Windows and on a system without a text for it (Wine).
TEST(WindowsErrorMessages, ADirectoryReadAsAFileSaysSo) {
  EXPECT_EQ(message(os_error(336)), "An operation is not supported on a directory. (os error 336)");
}

TEST(WindowsErrorMessages, AnUnknownCodeStillReadsAsOneLineWithItsNumber) {
  EXPECT_EQ(message(os_error(123456789)), "Unknown error 123456789 (os error 123456789)");
}

}  // namespace
}  // namespace varsmith
