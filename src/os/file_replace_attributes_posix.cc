#include "os/file_replace_attributes_posix.h"

#include <unistd.h>

#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "os/file_replace_failure_posix.h"
#include "os/files.h"

namespace varsmith::rewrite {

std::expected<bool, IoError> copy_owner(int to, const struct stat& original) {
  struct stat made {};
  if (retry_interrupted([&] { return ::fstat(to, &made); }) != 0) return errno_error();
  if (made.st_uid == original.st_uid && made.st_gid == original.st_gid) return true;
  if (retry_interrupted([&] { return ::fchown(to, original.st_uid, original.st_gid); }) != 0) {
    if (errno == EPERM) return false;
    return errno_error();
  }
  return true;
}

std::expected<void, IoError> copy_mode(int to, const struct stat& original) {
  if (retry_interrupted([&] { return ::fchmod(to, original.st_mode & 07777); }) != 0) {
    return errno_error();
  }
  return {};
}

#if defined(__linux__)
namespace {

// The names of the extended attributes of the file open on `fd`, each ended
// by a NUL; none where the file system has none.
std::expected<std::string, int> attribute_names(int fd) {
  while (true) {
    ssize_t size = retry_interrupted([&] { return ::flistxattr(fd, nullptr, 0); });
    if (size < 0) {
      if (errno == ENOTSUP) return std::string();
      return std::unexpected(errno);
    }
    std::string names(static_cast<std::size_t>(size), '\0');
    if (size == 0) return names;
    ssize_t got = retry_interrupted([&] { return ::flistxattr(fd, names.data(), names.size()); });
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return names;
    }
    if (errno != ERANGE) return std::unexpected(errno);  // ERANGE: one was added meanwhile
  }
}

std::expected<std::string, int> attribute_value(int fd, const char* name) {
  while (true) {
    ssize_t size = retry_interrupted([&] { return ::fgetxattr(fd, name, nullptr, 0); });
    if (size < 0) return std::unexpected(errno);
    std::string value(static_cast<std::size_t>(size), '\0');
    if (size == 0) return value;
    ssize_t got =
        retry_interrupted([&] { return ::fgetxattr(fd, name, value.data(), value.size()); });
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    if (errno != ERANGE) return std::unexpected(errno);
  }
}

std::vector<std::string_view> split_names(const std::string& names) {
  std::vector<std::string_view> split;
  for (std::size_t at = 0; at < names.size();) {
    std::size_t end = names.find('\0', at);
    if (end == std::string::npos) end = names.size();
    if (end > at) split.emplace_back(names.data() + at, end - at);
    at = end + 1;
  }
  return split;
}

}  // namespace

bool copy_attributes(int from, int to) {
  auto names = attribute_names(from);
  auto made = attribute_names(to);
  if (!names || !made) return false;
  auto wanted = split_names(*names);
  for (std::string_view name : split_names(*made)) {
    if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
    std::string n(name);
    if (retry_interrupted([&] { return ::fremovexattr(to, n.c_str()); }) != 0) return false;
  }
  for (std::string_view name : wanted) {
    std::string n(name);
    auto value = attribute_value(from, n.c_str());
    if (!value) return false;
    auto present = attribute_value(to, n.c_str());
    if (present && *present == *value) continue;
    if (retry_interrupted(
            [&] { return ::fsetxattr(to, n.c_str(), value->data(), value->size(), 0); }) != 0) {
      return false;
    }
  }
  return true;
}
#else
// Where the system offers no extended attributes, a new file has all the
// old one had.
bool copy_attributes(int, int) {
  return true;
}
#endif

}  // namespace varsmith::rewrite
