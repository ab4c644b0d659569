// files.h for Windows: files through the wide API, so that any name opens, and
// every descriptor read and written through its system handle, so that no
// byte is translated (no CR added before LF, no CTRL-Z taken for the end).
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "os/files.h"
#include "os/handle_windows.h"
#include "os/os_error.h"
#include "os/wide_text.h"

namespace varsmith {
namespace {

// The largest amount one ReadFile or WriteFile call takes.
constexpr std::size_t kMaxChunk = 1 << 30;

}  // namespace

std::expected<std::string, IoError> read_handle(HANDLE handle, std::size_t size_hint) {
  std::string out;
  const std::size_t limit = out.max_size();
  // One spare byte sees end of file at once.
  std::size_t capacity = size_hint < limit ? size_hint + 1 : limit;
  if (capacity < 64 * 1024) capacity = 64 * 1024;
  std::size_t used = 0;
  DWORD error = 0;
  bool at_end = false;
  while (!at_end && error == 0) {
    out.resize_and_overwrite(capacity, [&](char* data, std::size_t size) {
      while (used < size) {
        DWORD want = static_cast<DWORD>(std::min(size - used, kMaxChunk));
        DWORD got = 0;
        if (!::ReadFile(handle, data + used, want, &got, nullptr)) {
          error = ::GetLastError();
          // The writer of a pipe closing its end is the end of the stream.
          if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
            error = 0;
            at_end = true;
          }
          break;
        }
        if (got == 0) {
          at_end = true;
          break;
        }
        used += got;
      }
      return used;
    });
    if (!at_end && error == 0) capacity = grown_capacity(capacity, limit);
  }
  if (error != 0) return std::unexpected(os_error(static_cast<int>(error)));
  return out;
}

std::expected<void, IoError> write_handle(HANDLE handle, std::string_view data) {
  while (!data.empty()) {
    DWORD written = 0;
    DWORD want = static_cast<DWORD>(std::min(data.size(), kMaxChunk));
    if (!::WriteFile(handle, data.data(), want, &written, nullptr))
      return std::unexpected(last_error());
    if (written == 0) return std::unexpected(IoError::write_zero());
    data.remove_prefix(written);
  }
  return {};
}

std::expected<std::string, IoError> read_to_end(int fd, std::size_t size_hint) {
  HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(os_error(ERROR_INVALID_HANDLE));
  return read_handle(handle, size_hint);
}

namespace {

// Opens `name` to read, shared with every other opener. Backup semantics
// opens a directory too, so that it can be told apart from a file the user
// may not read; a named pipe opens at once and is told apart by its type.
HANDLE open_to_read(const std::wstring& name) {
  return ::CreateFileW(name.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The size of the file `info` describes, as a string could hold it.
std::size_t size_to_hold(const BY_HANDLE_FILE_INFORMATION& info) {
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size >= std::string().max_size()) throw std::length_error("read_file");
  return static_cast<std::size_t>(size);
}

}  // namespace

std::expected<std::string, IoError> read_file(const std::string& path) {
  auto name = to_wide(path);
  if (!name) return std::unexpected(os_error(ERROR_NO_UNICODE_TRANSLATION));
  OwnedHandle file{open_to_read(*name)};
  if (!file.valid()) return std::unexpected(last_error());
  BY_HANDLE_FILE_INFORMATION info{};
  std::size_t size_hint = 0;
  if (::GetFileType(file.handle) == FILE_TYPE_DISK) {
    if (!::GetFileInformationByHandle(file.handle, &info)) return std::unexpected(last_error());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      return std::unexpected(os_error(kErrorDirectoryNotSupported));
    }
    size_hint = size_to_hold(info);
  }
  return read_handle(file.handle, size_hint);
}

std::expected<std::string, IoError> read_regular_file(const std::string& path) {
  auto name = to_wide(path);
  if (!name) return std::unexpected(os_error(ERROR_NO_UNICODE_TRANSLATION));
  OwnedHandle file{open_to_read(*name)};
  if (!file.valid()) return std::unexpected(last_error());
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file.handle) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(file.handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::unexpected(IoError::of(IoError::Kind::NotRegularFile));
  }
  return read_handle(file.handle, size_to_hold(info));
}

bool input_waiting(int fd) {
  HANDLE handle = handle_of(fd);
  DWORD available = 0;
  // A pipe says how much it holds; anything else is taken as having nothing.
  return handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_PIPE &&
         ::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) && available > 0;
}

std::expected<std::size_t, IoError> read_some(int fd, char* data, std::size_t size) {
  HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(os_error(ERROR_INVALID_HANDLE));
  DWORD got = 0;
  if (!::ReadFile(handle, data, static_cast<DWORD>(std::min(size, kMaxChunk)), &got, nullptr)) {
    const DWORD error = ::GetLastError();
    // The writer of a pipe closing its end is the end of the stream.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    return std::unexpected(os_error(static_cast<int>(error)));
  }
  return got;
}

FileDescriptor::~FileDescriptor() {
  if (fd >= 0) ::_close(fd);
}

std::expected<void, IoError> write_all(int fd, std::string_view data) {
  HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(os_error(ERROR_INVALID_HANDLE));
  return write_handle(handle, data);
}

// Through the UTF-16 of the wide API, which is what a Windows path holds.
// Text that is no UTF-8 gives the empty path, which names no file.
std::filesystem::path native_path(std::string_view text) {
  auto wide = to_wide(text);
  return wide ? std::filesystem::path(std::move(*wide)) : std::filesystem::path();
}

std::string path_text(const std::filesystem::path& path) { return to_utf8(path.native()); }

}  // namespace varsmith
