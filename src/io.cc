/*
 * Reads whole files into memory and writes whole buffers to descriptors, repeating calls a signal
 * interrupts. read_file and read_file_text open the path, ask known_size how much to expect and
 * hand that to read_to_end. read_file_text may instead map a large file read-only, and either way
 * wraps the text in a FileText with one view. StdStream gathers small writes in a 64 KiB buffer
 * over write_all and keeps its first error, dropping every later write.
 */
#include "io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <utility>

#include "huge_pages.h"

namespace varsmith {
namespace {

// Reads until end of file. A regular file's known size makes this one read into
// one allocation; a pipe grows the buffer geometrically. The buffer is never
// zero-filled first.
std::expected<std::string, IoError> read_to_end(int fd, std::size_t size_hint) {
  std::string out;
  // For a regular file of N bytes the buffer holds N + 1, so the read after the N-th byte returns
  // 0 into the spare byte and the loop ends without doubling: a 100 KiB file reads 102400 bytes,
  // then sees end of file.
  std::size_t capacity = size_hint + 1;  // one spare byte sees end of file at once
  if (capacity < 64 * 1024) capacity = 64 * 1024;
  std::size_t used = 0;
  int error = 0;
  bool at_end = false;
  while (!at_end && error == 0) {
    // The bytes of an earlier pass are kept; returning `used` sets the length to what was read, so
    // the room left unfilled never becomes content.
    out.resize_and_overwrite(capacity, [&](char* data, std::size_t size) {
      advise_huge_pages(data + used, size - used);
      while (used < size) {
        ssize_t n = ::read(fd, data + used, size - used);
        if (n < 0) {
          // An interrupted read repeats at the same place.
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
    capacity *= 2;
  }
  if (error != 0) return std::unexpected(IoError::os(error));
  return out;
}

// How much an open file holds: a regular file's size, 0 for anything read
// until end of file (a pipe, a terminal); a directory cannot be read.
std::expected<std::size_t, IoError> known_size(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(IoError::os(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(IoError::os(EISDIR));
  // Anything else reports 0, so read_to_end starts at its 64 KiB minimum and doubles from there.
  return S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
}

}  // namespace

std::expected<std::string, IoError> read_file(const std::string& path) {
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(IoError::os(errno));
  auto size = known_size(file.fd);
  if (!size) return std::unexpected(size.error());
  return read_to_end(file.fd, *size);
}

FileText::FileText(std::string text)
    : owned_(std::make_unique<const std::string>(std::move(text))), view_(*owned_) {}

FileText::FileText(FileText&& other) noexcept
    : owned_(std::move(other.owned_)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapping_size_(std::exchange(other.mapping_size_, 0)),
      view_(std::exchange(other.view_, {})) {}

FileText& FileText::operator=(FileText&& other) noexcept {
  if (this != &other) {
    // The old contents move into `old` first, so its destructor unmaps any previous mapping once
    // this object holds the other's fields.
    FileText old(std::move(*this));
    owned_ = std::move(other.owned_);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapping_size_ = std::exchange(other.mapping_size_, 0);
    view_ = std::exchange(other.view_, {});
  }
  return *this;
}

FileText::~FileText() {
  if (mapping_ != nullptr) ::munmap(mapping_, mapping_size_);
}

std::expected<FileText, IoError> read_file_text(const std::string& path, bool may_map) {
  // Mapping pays from a few megabytes on; smaller files are read.
  constexpr std::size_t kMapFrom = std::size_t{4} << 20;
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(IoError::os(errno));
  auto known = known_size(file.fd);
  if (!known) return std::unexpected(known.error());
  const std::size_t size = *known;
  if (may_map && size >= kMapFrom) {
    // MAP_POPULATE faults the pages in at once; the mapping stays valid after the descriptor
    // closes on return.
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.fd, 0);
    if (mapping != MAP_FAILED) {
      FileText text;
      text.mapping_ = mapping;
      text.mapping_size_ = size;
      text.view_ = std::string_view(static_cast<const char*>(mapping), size);
      return text;
    }
    // A file system that cannot map files is read like any other.
  }
  auto content = read_to_end(file.fd, size);
  if (!content) return std::unexpected(content.error());
  return FileText(std::move(*content));
}

FileDescriptor::~FileDescriptor() {
  if (fd >= 0) ::close(fd);
}

std::expected<void, IoError> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::os(errno));
    }
    if (n == 0) return std::unexpected(IoError::write_zero());
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void StdStream::write(std::string_view data) {
  if (error_) return;
  if (buffer_.size() + data.size() <= kCapacity) {
    buffer_.append(data);
    return;
  }
  // With 60 KiB buffered and 10 KiB more, the buffer is flushed and the 10 KiB starts it anew; 64
  // KiB or more goes to the descriptor directly, without a copy.
  if (!flush()) return;
  if (data.size() >= kCapacity) {
    if (auto written = write_all(fd_, data); !written) error_ = written.error();
    return;
  }
  buffer_.append(data);
}

bool StdStream::flush() {
  if (error_) return false;
  if (!buffer_.empty()) {
    auto written = write_all(fd_, buffer_);
    // Cleared even on failure: from then on every write and flush returns early.
    buffer_.clear();
    if (!written) error_ = written.error();
  }
  return !error_;
}

StdStream& std_out() {
  // Built on first call, once, even when threads race to it.
  static StdStream stream(STDOUT_FILENO, "stdout");
  return stream;
}

StdStream& std_err() {
  static StdStream stream(STDERR_FILENO, "stderr");
  return stream;
}

}  // namespace varsmith
