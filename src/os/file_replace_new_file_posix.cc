#include "os/file_replace_new_file_posix.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "os/file_replace_failure_posix.h"
#include "os/files.h"

namespace varsmith::rewrite {
namespace {

constexpr int kMaxNameAttempts = 100;

}  // namespace

void MadeFile::reset() {
  if (fd >= 0) ::close(std::exchange(fd, -1));
  if (!name.empty()) (void)retry_interrupted([&] { return ::unlinkat(dir, name.c_str(), 0); });
  name.clear();
}

std::string hidden_name(std::string_view base, std::string_view kind) {
  static constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::uint64_t counter = 0;
  struct timespec now {};
  (void)::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t bits = (static_cast<std::uint64_t>(::getpid()) << 32) ^
                       static_cast<std::uint64_t>(now.tv_nsec) ^
                       static_cast<std::uint64_t>(now.tv_sec) ^ ++counter * 0x9E3779B97F4A7C15ULL;
  // A few rounds of mixing so that consecutive tags differ in every place.
  bits ^= bits >> 31;
  bits *= 0xBF58476D1CE4E5B9ULL;
  bits ^= bits >> 29;
  std::string name = ".";
  name += base.substr(0, kMaxBaseInHiddenName);
  name += kind;
  for (int i = 0; i < 6; ++i) {
    name += kDigits[bits % kDigits.size()];
    bits /= kDigits.size();
  }
  return name;
}

bool directory_refuses(const IoError& error) {
  return error.kind == IoError::Kind::Os &&
         (error.code == EACCES || error.code == EPERM || error.code == EROFS);
}

std::expected<void, IoError> create_hidden(int dir, std::string_view base, std::string_view kind,
                                           bool unnamed, MadeFile& made) {
  made.dir = dir;
  // macOS, among others, has no unnamed files (O_TMPFILE): every file is
  // made under a hidden name at once.
#ifdef O_TMPFILE
  if (unnamed) {
    made.fd = retry_interrupted(
        [&] { return ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0600); });
    if (made.fd >= 0) return {};
    // Any other failure is the directory's and would be the same for a named file.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno_error();
  }
#else
  (void)unnamed;
#endif
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    std::string name = hidden_name(base, kind);
    made.fd = retry_interrupted([&] {
      return ::openat(dir, name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    });
    if (made.fd >= 0) {
      made.name = std::move(name);
      return {};
    }
    if (errno != EEXIST) return errno_error();
  }
  return std::unexpected(os_error(EEXIST));
}

std::expected<bool, IoError> name_made(MadeFile& made, std::string_view base,
                                       std::string_view kind) {
  if (!made.name.empty()) return true;
#ifdef O_TMPFILE
  std::string self = "/proc/self/fd/" + std::to_string(made.fd);
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    std::string name = hidden_name(base, kind);
    if (retry_interrupted([&] {
          return ::linkat(AT_FDCWD, self.c_str(), made.dir, name.c_str(), AT_SYMLINK_FOLLOW);
        }) == 0) {
      made.name = std::move(name);
      return true;
    }
    if (errno == ENOENT) return false;
    if (errno != EEXIST) return errno_error();
  }
  return std::unexpected(os_error(EEXIST));
#else
  // Without unnamed files (macOS, the BSDs) create_hidden() names each file
  // as it makes it, so none comes here; should one, it is made again.
  (void)base;
  (void)kind;
  return false;
#endif
}

}  // namespace varsmith::rewrite
