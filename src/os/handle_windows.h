// Windows file handles for the Windows halves of files.h and file_replace.h:
// one that closes itself, and reading or writing all of a file through one.
#pragma once

#include <io.h>
#include <windows.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "os/os_error.h"

namespace varsmith {

/// Closes the handle it holds when it goes out of scope.
struct OwnedHandle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  explicit OwnedHandle(HANDLE value) : handle(value) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { close(); }
  bool valid() const { return handle != INVALID_HANDLE_VALUE; }
  void close() {
    if (valid()) ::CloseHandle(std::exchange(handle, INVALID_HANDLE_VALUE));
  }
};

/// The failure a directory named as a file is reported with:
/// ERROR_DIRECTORY_NOT_SUPPORTED, which says what happened, where Windows
/// itself says only ERROR_ACCESS_DENIED (opening a directory as a file) or
/// ERROR_INVALID_FUNCTION (reading one). MinGW's headers do not have it yet.
constexpr int kErrorDirectoryNotSupported = 336;

/// The system handle behind the C runtime's descriptor `fd`: reading and
/// writing through it bypasses the runtime's text mode.
inline HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

/// The last error of the calling thread as an IoError.
inline IoError last_error() {
  return os_error(static_cast<int>(::GetLastError()));
}

/// Everything left to read on `handle`; `size_hint` is how much to expect.
/// A pipe whose writer has gone ends there, as at the end of a file.
std::expected<std::string, IoError> read_handle(HANDLE handle, std::size_t size_hint);

/// Writes all of `data` to `handle`; a write that takes nothing is WriteZero.
std::expected<void, IoError> write_handle(HANDLE handle, std::string_view data);

}  // namespace varsmith
