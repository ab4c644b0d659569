/*
 * Finds the file a rewrite acts on and checks that it is still the file read. resolve() opens each
 * candidate directory with open_directory() and stats the last name without following it. It
 * follows symlinks itself, so the Target holds the directory of the final file and its base name.
 * at() and name() give later calls their starting point. same_as_read() and still_names_read()
 * compare a stat with the identity recorded at read time.
 */
#include "os/file_replace_target_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "os/file_replace_failure_posix.h"

namespace varsmith::rewrite {
namespace {

constexpr int kMaxSymlinks = 40;

// readlinkat truncates silently, so a result that fills the buffer may be cut short. The buffer
// doubles and the call repeats: a 300-byte link fills 256, then returns 300 from 512 and is
// resized to 300.
std::expected<std::string, IoError> read_link(int dir, const std::string& name) {
  std::string buffer(256, '\0');
  while (true) {
    ssize_t n = retry_interrupted(
        [&] { return ::readlinkat(dir, name.c_str(), buffer.data(), buffer.size()); });
    if (n < 0) return errno_error();
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

FileIdentity identity_of(const struct stat& info) {
#if defined(__APPLE__)
  // macOS names the file times after the BSDs: st_mtimespec for st_mtim.
  const struct timespec& mtime = info.st_mtimespec;
#else
  const struct timespec& mtime = info.st_mtim;
#endif
  // Size and modification time to the nanosecond are part of the identity, so a write that keeps
  // device and inode still shows as a change.
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(mtime.tv_sec),
          static_cast<long>(mtime.tv_nsec)};
}

int Target::at() const {
  // Without a directory descriptor, calls start from the working directory, and name() supplies
  // the full path.
  return access == DirAccess::None ? AT_FDCWD : dir.fd;
}

std::string Target::name() const {
  if (access != DirAccess::None) return base;
  // A root dir_path avoids a doubled slash: "/" gives "/a.env", while "etc" gives "etc/a.env".
  return (dir_path == "/" ? "" : dir_path) + "/" + base;
}

std::expected<Target, RewriteError> open_directory(const std::string& path) {
  int fd =
      retry_interrupted([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  DirAccess access = DirAccess::Read;
  if (fd < 0 && errno == EACCES) {
    access = DirAccess::None;
    // macOS has no O_PATH: such a directory is searched by path alone.
#ifdef O_PATH
    fd = retry_interrupted([&] { return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    // Refused too, it is searched by path; whether it can be searched at all
    // shows when the file is looked up in it.
    if (fd >= 0) access = DirAccess::Search;
#endif
  } else if (fd < 0) {
    // A missing directory means the path no longer leads to what was read.
    return errno == ENOENT ? write_failed(IoError::of(IoError::Kind::Replaced))
                           : write_failed_errno();
  }
  return Target{FileDescriptor{fd}, access, path, {}, {}};
}

std::expected<Target, RewriteError> resolve(const std::string& path) {
  std::string current = path;
  for (int links = 0;; ++links) {
    // The directory is what precedes the last slash: "a.env" gives ".", "/a.env" gives "/",
    // "conf/a.env" gives "conf".
    std::size_t slash = current.rfind('/');
    std::string dir = slash == std::string::npos ? "."
                      : slash == 0               ? "/"
                                                 : current.substr(0, slash);
    auto target = open_directory(dir);
    if (!target) return target;
    target->base = slash == std::string::npos ? current : current.substr(slash + 1);
    struct stat& info = target->found;
    if (retry_interrupted([&] {
          // Not following the link lets this loop see it and resolve each hop from a freshly
          // opened directory.
          return ::fstatat(target->at(), target->name().c_str(), &info, AT_SYMLINK_NOFOLLOW);
        }) != 0) {
      return errno == ENOENT ? write_failed(IoError::of(IoError::Kind::Replaced))
                             : write_failed_errno();
    }
    if (!S_ISLNK(info.st_mode)) return target;
    // After 40 links followed, a 41st is refused as ELOOP.
    if (links == kMaxSymlinks) return write_failed(os_error(ELOOP));
    auto link = read_link(target->at(), target->name());
    if (!link) return write_failed(link.error());
    // A leading "//" may mean something else than "/" on some systems.
    bool absolute = !link->empty() && link->front() == '/';
    // A relative link resolves against the link's own directory: "conf" with "../shared/a.env"
    // gives "conf/../shared/a.env".
    current = absolute ? *link : (dir == "/" ? "" : dir) + "/" + *link;
  }
}

std::expected<void, RewriteError> same_as_read(const struct stat& now, const FileIdentity& read) {
  FileIdentity identity = identity_of(now);
  // Another device or inode, or a file that is not regular, is Replaced; the same file with
  // another size or time is Changed.
  if (!S_ISREG(now.st_mode) || identity.device != read.device || identity.inode != read.inode) {
    return write_failed(IoError::of(IoError::Kind::Replaced));
  }
  if (identity != read) return write_failed(IoError::of(IoError::Kind::Changed));
  return {};
}

std::expected<void, RewriteError> still_names_read(const Target& target, const FileIdentity& read) {
  struct stat now {};
  if (retry_interrupted([&] {
        return ::fstatat(target.at(), target.name().c_str(), &now, AT_SYMLINK_NOFOLLOW);
      }) != 0) {
    return errno == ENOENT ? write_failed(IoError::of(IoError::Kind::Replaced))
                           : write_failed_errno();
  }
  return same_as_read(now, read);
}

std::expected<FileDescriptor, RewriteError> open_for_writing(const Target& target) {
  FileDescriptor file{retry_interrupted([&] {
    return ::openat(target.at(), target.name().c_str(),
                    O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  })};
  if (file.fd < 0) {
    // With O_NOFOLLOW, a symlink gives ELOOP; a FIFO with no reader, opened write-only and
    // non-blocking, gives ENXIO. Both mean something else now holds the name.
    return errno == ELOOP || errno == ENXIO ? write_failed(IoError::of(IoError::Kind::Replaced))
                                            : write_failed_errno();
  }
  return file;
}

}  // namespace varsmith::rewrite
