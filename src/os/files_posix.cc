// The POSIX half of files.h.
#include "os/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/os_error.h"
#include "os/platform.h"

namespace varsmith {

// Reads until end of file. A regular file's known size makes this one read into
// one allocation; a pipe grows the buffer geometrically. The buffer is never
// zero-filled first.
std::expected<std::string, IoError> read_to_end(int fd, std::size_t size_hint) {
  std::string out;
  const std::size_t limit = out.max_size();
  // One spare byte sees end of file at once.
  std::size_t capacity = size_hint < limit ? size_hint + 1 : limit;
  if (capacity < 64 * 1024) capacity = 64 * 1024;
  std::size_t used = 0;
  int error = 0;
  bool at_end = false;
  while (!at_end && error == 0) {
    out.resize_and_overwrite(capacity, [&](char* data, std::size_t size) {
      // Before the first byte lands: the advice applies to pages not yet touched.
      if (used == 0) advise_large_pages(data, size);
      while (used < size) {
        ssize_t n = ::read(fd, data + used, size - used);
        if (n < 0) {
          if (errno == EINTR) continue;
          error = errno;
          break;
        }
        if (n == 0) {
          at_end = true;
          break;
        }
        used += static_cast<std::size_t>(n);
      }
      return used;
    });
    if (!at_end && error == 0) capacity = grown_capacity(capacity, limit);
  }
  if (error != 0) return std::unexpected(os_error(error));
  return out;
}

std::expected<std::string, IoError> read_file(const std::string& path) {
  FileDescriptor file{
      retry_interrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); })};
  if (file.fd < 0) return std::unexpected(os_error(errno));
  struct stat info {};
  if (retry_interrupted([&] { return ::fstat(file.fd, &info); }) != 0) {
    return std::unexpected(os_error(errno));
  }
  if (S_ISDIR(info.st_mode)) return std::unexpected(os_error(EISDIR));
  const std::size_t size_hint = S_ISREG(info.st_mode) ? read_size_hint(info.st_size) : 0;
  return read_to_end(file.fd, size_hint);
}

std::expected<std::string, IoError> read_regular_file(const std::string& path) {
  FileDescriptor file{retry_interrupted(
      [&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); })};
  if (file.fd < 0) return std::unexpected(os_error(errno));
  struct stat info {};
  if (retry_interrupted([&] { return ::fstat(file.fd, &info); }) != 0) {
    return std::unexpected(os_error(errno));
  }
  if (!S_ISREG(info.st_mode)) return std::unexpected(IoError::of(IoError::Kind::NotRegularFile));
  return read_to_end(file.fd, read_size_hint(info.st_size));
}

namespace {

// Waits until `fd` is ready for `events`; false if even waiting fails.
bool wait_for(int fd, short events) {
  pollfd entry{fd, events, 0};
  return retry_interrupted([&] { return ::poll(&entry, 1, -1); }) >= 0;
}

bool wait_until_writable(int fd) {
  return wait_for(fd, POLLOUT);
}

}  // namespace

bool input_waiting(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return retry_interrupted([&] { return ::poll(&entry, 1, 0); }) > 0;
}

std::expected<std::size_t, IoError> read_some(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    const int error = errno;
    if (error == EINTR) continue;
    if ((error == EAGAIN || error == EWOULDBLOCK) && wait_for(fd, POLLIN)) continue;
    return std::unexpected(os_error(error));
  }
}

FileDescriptor::~FileDescriptor() {
  if (fd >= 0) ::close(fd);
}

std::expected<void, IoError> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      // A descriptor can come non-blocking from whoever started the program
      // (a pipe of a parent's own, or one an earlier program set so): when
      // it is full, wait as a blocking one would, then go on.
      if ((error == EAGAIN || error == EWOULDBLOCK) && wait_until_writable(fd)) continue;
      return std::unexpected(os_error(error));
    }
    if (n == 0) return std::unexpected(IoError::write_zero());
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// A POSIX path is bytes, as the program holds it.
std::filesystem::path native_path(std::string_view text) { return std::filesystem::path(text); }

std::string path_text(const std::filesystem::path& path) { return path.string(); }

}  // namespace varsmith
