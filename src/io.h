// Operating-system I/O at the edge: reading a whole file, writing every byte
// to a descriptor, and buffered standard streams that remember their first
// failure.
#pragma once

#include <cerrno>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace varsmith {

/// The whole content of the file at `path`: a regular file in one read of its
/// known size, anything else (pipes, process substitution) until end of file.
std::expected<std::string, IoError> read_file(const std::string& path);

/// Everything that is left to read on `fd`; `size_hint` is how much to expect.
std::expected<std::string, IoError> read_to_end(int fd, std::size_t size_hint);

/// Makes a system call again for as long as a signal interrupts it, returning
/// its last result. Not for `close`, whose descriptor is gone either way.
template <class Call>
auto retry_interrupted(Call call) {
  auto result = call();
  while (result == -1 && errno == EINTR) result = call();
  return result;
}

/// Closes the descriptor it holds when it goes out of scope.
struct FileDescriptor {
  int fd = -1;
  explicit FileDescriptor(int value) : fd(value) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();
};

/// Writes all of `data` to `fd`, continuing after short writes and repeating
/// interrupted ones; a write that accepts nothing fails with WriteZero.
std::expected<void, IoError> write_all(int fd, std::string_view data);

/// A buffered writer for standard output or standard error. After the first
/// failed write it drops everything else and keeps that error, so callers may
/// stop early by asking `failed()`; the entry point reports it.
class StdStream {
 public:
  StdStream(int fd, const char* name) : fd_(fd), name_(name) {}
  StdStream(const StdStream&) = delete;
  StdStream& operator=(const StdStream&) = delete;
  ~StdStream() = default;

  void write(std::string_view data);
  /// Writes out what is buffered; false once any write has failed.
  bool flush();
  bool failed() const { return error_.has_value(); }
  const std::optional<IoError>& error() const { return error_; }
  int fd() const { return fd_; }
  /// "stdout" or "stderr".
  const char* name() const { return name_; }

 private:
  static constexpr std::size_t kCapacity = 64 * 1024;
  int fd_;
  const char* name_;
  std::string buffer_;
  std::optional<IoError> error_;
};

StdStream& std_out();
StdStream& std_err();

}  // namespace varsmith
