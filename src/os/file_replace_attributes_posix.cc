#include "os/file_replace_attributes_posix.h"

#include <unistd.h>

#if defined(__linux__)
#include <sys/xattr.h>
#elif defined(__APPLE__)
#include <sys/acl.h>
#if __has_include(<sys/xattr.h>)
#include <sys/xattr.h>
#else
#include <cstdint>
// zig's copy of macOS's headers leaves sys/xattr.h out: its declarations,
// unchanged since macOS 10.4.
extern "C" {
ssize_t flistxattr(int fd, char* names, size_t size, int options);
ssize_t fgetxattr(int fd, const char* name, void* value, size_t size, std::uint32_t position,
                  int options);
int fsetxattr(int fd, const char* name, const void* value, size_t size, std::uint32_t position,
              int options);
int fremovexattr(int fd, const char* name, int options);
}
#endif
#endif

#include <algorithm>
#include <cerrno>
#include <optional>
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

#if defined(__linux__) || defined(__APPLE__)
namespace {

// The calls on a file's extended attributes. macOS has them under the same
// names with more arguments: a position (which only a resource fork has; 0
// reads or writes it whole) and options (none is needed on a descriptor).
ssize_t list_names(int fd, char* names, std::size_t size) {
#if defined(__APPLE__)
  return ::flistxattr(fd, names, size, 0);
#else
  return ::flistxattr(fd, names, size);
#endif
}

ssize_t get_value(int fd, const char* name, char* value, std::size_t size) {
#if defined(__APPLE__)
  return ::fgetxattr(fd, name, value, size, 0, 0);
#else
  return ::fgetxattr(fd, name, value, size);
#endif
}

int set_value(int fd, const char* name, const char* value, std::size_t size) {
#if defined(__APPLE__)
  return ::fsetxattr(fd, name, value, size, 0, 0);
#else
  return ::fsetxattr(fd, name, value, size, 0);
#endif
}

int remove_value(int fd, const char* name) {
#if defined(__APPLE__)
  return ::fremovexattr(fd, name, 0);
#else
  return ::fremovexattr(fd, name);
#endif
}

// The names of the extended attributes of the file open on `fd`, each ended
// by a NUL; none where the file system has none.
std::expected<std::string, int> attribute_names(int fd) {
  while (true) {
    ssize_t size = retry_interrupted([&] { return list_names(fd, nullptr, 0); });
    if (size < 0) {
      if (errno == ENOTSUP) return std::string();
      return std::unexpected(errno);
    }
    std::string names(static_cast<std::size_t>(size), '\0');
    if (size == 0) return names;
    ssize_t got = retry_interrupted([&] { return list_names(fd, names.data(), names.size()); });
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return names;
    }
    if (errno != ERANGE) return std::unexpected(errno);  // ERANGE: one was added meanwhile
  }
}

std::expected<std::string, int> attribute_value(int fd, const char* name) {
  while (true) {
    ssize_t size = retry_interrupted([&] { return get_value(fd, name, nullptr, 0); });
    if (size < 0) return std::unexpected(errno);
    std::string value(static_cast<std::size_t>(size), '\0');
    if (size == 0) return value;
    ssize_t got =
        retry_interrupted([&] { return get_value(fd, name, value.data(), value.size()); });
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

#if defined(__APPLE__)
// macOS keeps a file's access control list apart from its extended
// attributes, which do not show it: it is passed on by itself.

// The text of the access control list of the file open on `fd`; empty where
// it has none, or its file system has none; nothing where it cannot be read.
std::optional<std::string> acl_text(int fd) {
  acl_t acl = ::acl_get_fd_np(fd, ACL_TYPE_EXTENDED);
  if (acl == nullptr) {
    if (errno == ENOENT || errno == ENOTSUP || errno == EOPNOTSUPP) return std::string();
    return std::nullopt;
  }
  std::optional<std::string> text;
  ssize_t length = 0;
  if (char* written = ::acl_to_text(acl, &length); written != nullptr) {
    text.emplace(written, static_cast<std::size_t>(length));
    (void)::acl_free(written);
  }
  (void)::acl_free(acl);
  return text;
}

// Gives the file open on `to` the access control list of the one open on
// `from`, or none where that has none (the new file may have inherited one
// from the directory). False where it cannot.
bool copy_acl(int from, int to) {
  auto wanted = acl_text(from);
  auto made = acl_text(to);
  if (!wanted || !made) return false;
  if (*wanted == *made) return true;
  acl_t acl = wanted->empty() ? ::acl_init(0) : ::acl_get_fd_np(from, ACL_TYPE_EXTENDED);
  if (acl == nullptr) return false;
  bool set = ::acl_set_fd_np(to, acl, ACL_TYPE_EXTENDED) == 0;
  (void)::acl_free(acl);
  return set;
}
#endif

// Gives `to` exactly the extended attributes of `from` (see copy_attributes).
bool copy_extended_attributes(int from, int to) {
  auto names = attribute_names(from);
  auto made = attribute_names(to);
  if (!names || !made) return false;
  auto wanted = split_names(*names);
  for (std::string_view name : split_names(*made)) {
    if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
    std::string n(name);
    if (retry_interrupted([&] { return remove_value(to, n.c_str()); }) != 0) return false;
  }
  for (std::string_view name : wanted) {
    std::string n(name);
    auto value = attribute_value(from, n.c_str());
    if (!value) return false;
    auto present = attribute_value(to, n.c_str());
    if (present && *present == *value) continue;
    if (retry_interrupted(
            [&] { return set_value(to, n.c_str(), value->data(), value->size()); }) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool copy_attributes(int from, int to) {
#if defined(__APPLE__)
  return copy_extended_attributes(from, to) && copy_acl(from, to);
#else
  return copy_extended_attributes(from, to);
#endif
}
#else
// Where the system offers no extended attributes, a new file has all the
// old one had.
bool copy_attributes(int, int) {
  return true;
}
#endif

}  // namespace varsmith::rewrite
