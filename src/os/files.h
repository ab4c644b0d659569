// Files and descriptors: reading a whole file, writing every byte to a
// descriptor, and the retry of interrupted system calls.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "os/os_error.h"

namespace varsmith {

/// The whole content of the file at `path`: a regular file in one read of its
/// known size, anything else (pipes, process substitution) until end of file.
std::expected<std::string, IoError> read_file(const std::string& path);

/// The whole content of the regular file at `path`, opened without blocking
/// so that a pipe or a device put there cannot stall the caller: anything
/// but a regular file, seen on the open descriptor, is NotRegularFile.
std::expected<std::string, IoError> read_regular_file(const std::string& path);

/// Reads what `fd` has, at most `size` bytes into `data`; 0 at end of input.
/// A descriptor left non-blocking by whoever started the program is waited
/// on until it has bytes, as a blocking one would be.
std::expected<std::size_t, IoError> read_some(int fd, char* data, std::size_t size);

/// Whether `fd` has bytes (or its end) to read at once. Where the system
/// cannot tell, false: the caller then acts as if nothing were waiting.
bool input_waiting(int fd);

/// Everything that is left to read on `fd`; `size_hint` is how much to expect.
std::expected<std::string, IoError> read_to_end(int fd, std::size_t size_hint);

/// The size a full read buffer of `capacity` bytes grows to: twice as much,
/// or at most `limit`, the most it can hold. A full buffer of `limit` bytes
/// cannot grow: that is out of memory (std::length_error), never a smaller
/// size that doubling past the largest number would give.
inline std::size_t grown_capacity(std::size_t capacity, std::size_t limit) {
  if (capacity >= limit) throw std::length_error("read buffer");
  return capacity > limit / 2 ? limit : capacity * 2;
}

/// How much to expect from a regular file of `file_size` bytes. A file larger
/// than a string can hold (on a 32-bit system, larger than all the memory
/// there is) is out of memory (std::length_error) before a byte is read.
inline std::size_t read_size_hint(std::intmax_t file_size) {
  if (file_size <= 0) return 0;
  if (static_cast<std::uintmax_t>(file_size) >= std::string().max_size()) {
    throw std::length_error("file size");
  }
  return static_cast<std::size_t>(file_size);
}

/// The std::filesystem path of a path written as the program's UTF-8 text.
/// On Windows the standard library would read the bytes in the system's
/// narrow encoding; here they are UTF-8, whatever the system's.
std::filesystem::path native_path(std::string_view text);

/// A std::filesystem path as the program's UTF-8 text: native_path() undone.
std::string path_text(const std::filesystem::path& path);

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

}  // namespace varsmith
