#include "os/file_replace.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "os/files.h"
#include "os/os_error.h"

namespace varsmith {
namespace {

// Leaves room in a file name for the "." and ".new-XXXXXX" around it.
constexpr std::size_t kMaxBaseInHiddenName = 200;
constexpr int kMaxSymlinks = 40;
constexpr int kMaxNameAttempts = 100;
// The signals that end a process from a terminal, a hung-up session or a
// service manager. SIGKILL cannot be held; nothing else is meant to end a run.
constexpr std::array kHeldSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::unexpected<RewriteError> write_failed(IoError error) {
  return std::unexpected(RewriteError{WriteFailed{error}});
}

std::unexpected<RewriteError> write_failed_errno() {
  return write_failed(os_error(errno));
}

std::unexpected<IoError> errno_error() {
  return std::unexpected(os_error(errno));
}

FileIdentity identity_of(const struct stat& info) {
#if defined(__APPLE__)
  const struct timespec& mtime = info.st_mtimespec;
#else
  const struct timespec& mtime = info.st_mtim;
#endif
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(mtime.tv_sec),
          static_cast<long>(mtime.tv_nsec)};
}

// Puts what was written to `fd` on the disk itself. Where F_FULLFSYNC exists,
// fsync only hands the data to the disk's own cache, which a power loss empties.
int sync_to_disk(int fd) {
#ifdef F_FULLFSYNC
  if (retry_interrupted([&] { return ::fcntl(fd, F_FULLFSYNC); }) == 0) return 0;
  if (errno != ENOTSUP && errno != EINVAL && errno != ENOTTY) return -1;
#endif
  return retry_interrupted([&] { return ::fsync(fd); });
}

// Holds back kHeldSignals from construction to destruction. One that arrives
// meanwhile stays pending and, once the mask is restored, ends the process as
// it would have, so the shell sees the usual status.
class HeldSignals {
 public:
  HeldSignals() {
    sigemptyset(&held_);
    for (int s : kHeldSignals) sigaddset(&held_, s);
    sigemptyset(&previous_);
    holding_ = ::pthread_sigmask(SIG_BLOCK, &held_, &previous_) == 0;
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals() {
    if (holding_) (void)::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

  // Whether one arrived that ends the process once released: the work not
  // yet committed is then better undone than finished.
  bool arrived() const {
    sigset_t pending;
    if (!holding_ || ::sigpending(&pending) != 0) return false;
    for (int s : kHeldSignals) {
      if (sigismember(&pending, s) == 1 && sigismember(&previous_, s) != 1) return true;
    }
    return false;
  }

 private:
  sigset_t held_;
  sigset_t previous_;
  bool holding_ = false;
};

// A file this run made in the directory open on `dir`: closed, and removed
// again if it has a name, unless `name` is cleared first.
struct MadeFile {
  int dir = -1;
  std::string name;  // empty while it has none
  int fd = -1;
  MadeFile() = default;
  MadeFile(const MadeFile&) = delete;
  MadeFile& operator=(const MadeFile&) = delete;
  ~MadeFile() { reset(); }
  void reset() {
    if (fd >= 0) ::close(std::exchange(fd, -1));
    if (!name.empty()) (void)retry_interrupted([&] { return ::unlinkat(dir, name.c_str(), 0); });
    name.clear();
  }
};

// How far the directory that holds the file could be opened.
enum class DirAccess {
  Read,    // opened for reading: files can be made in it, and it can be synced
  Search,  // opened only to find names in it (O_PATH): it cannot be synced
  None,    // searched by path alone, as the system opens none that is not readable
};

// The directory that holds the file, open where it could be, and the file's
// name in it. Every later step is taken relative to `dir`, so that nothing
// swapped into the path meanwhile can redirect it.
struct Target {
  FileDescriptor dir;
  DirAccess access = DirAccess::Read;
  std::string dir_path;
  std::string base;
  // Where calls on the file itself start, and the name they take from there.
  int at() const { return access == DirAccess::None ? AT_FDCWD : dir.fd; }
  std::string name() const {
    if (access != DirAccess::None) return base;
    return (dir_path == "/" ? "" : dir_path) + "/" + base;
  }
};

// A hidden name after the file's own, such as ".app.env.new-Xc3k9Q". The tag
// need not be secret: the file is created exclusively, and a taken name is
// simply tried again with another tag.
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

// Whether a failure to make a file in a directory means that it takes none
// from this user, so that another way must be found. A file mounted writable
// into a read-only tree is one such case.
bool directory_refuses(const IoError& error) {
  return error.kind == IoError::Kind::Os &&
         (error.code == EACCES || error.code == EPERM || error.code == EROFS);
}

// Opens the directory `path` as far as this user may: for reading, else, where
// it can be searched but not read, only to find names in it.
std::expected<Target, RewriteError> open_directory(const std::string& path) {
  int fd =
      retry_interrupted([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  DirAccess access = DirAccess::Read;
  if (fd < 0 && errno == EACCES) {
    access = DirAccess::None;
#ifdef O_PATH
    fd = retry_interrupted([&] { return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    // Refused too, it is searched by path; whether it can be searched at all
    // shows when the file is looked up in it.
    if (fd >= 0) access = DirAccess::Search;
#endif
  } else if (fd < 0) {
    return errno == ENOENT ? write_failed(IoError::of(IoError::Kind::Replaced))
                           : write_failed_errno();
  }
  return Target{FileDescriptor{fd}, access, path, {}};
}

// Creates a file in `dir` readable and writable by its owner alone, as it
// holds secrets. Where the system has files without a name and `unnamed`
// allows, it has none until name_made() gives it one, once it is complete: a
// run that ends before leaves nothing behind. Otherwise it is made under a
// fresh hidden name at once.
std::expected<void, IoError> create_hidden(int dir, std::string_view base, std::string_view kind,
                                           bool unnamed, MadeFile& made) {
  made.dir = dir;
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

// Gives a file that create_hidden() made without a name a hidden one. False
// where that cannot be done for want of /proc: the file must then be made
// again with a name.
std::expected<bool, IoError> name_made(MadeFile& made, std::string_view base,
                                       std::string_view kind) {
  if (!made.name.empty()) return true;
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
}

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

// Finds the directory that holds the file at `path`, following symlinks in
// its last name as well, so that a link stays a link and the file it points
// to is rewritten.
std::expected<Target, RewriteError> resolve(const std::string& path) {
  std::string current = path;
  for (int links = 0;; ++links) {
    std::size_t slash = current.rfind('/');
    std::string dir = slash == std::string::npos ? "."
                      : slash == 0               ? "/"
                                                 : current.substr(0, slash);
    auto target = open_directory(dir);
    if (!target) return target;
    target->base = slash == std::string::npos ? current : current.substr(slash + 1);
    struct stat info {};
    if (retry_interrupted([&] {
          return ::fstatat(target->at(), target->name().c_str(), &info, AT_SYMLINK_NOFOLLOW);
        }) != 0) {
      return errno == ENOENT ? write_failed(IoError::of(IoError::Kind::Replaced))
                             : write_failed_errno();
    }
    if (!S_ISLNK(info.st_mode)) return target;
    if (links == kMaxSymlinks) return write_failed(os_error(ELOOP));
    auto link = read_link(target->at(), target->name());
    if (!link) return write_failed(link.error());
    // A leading "//" may mean something else than "/" on some systems.
    bool absolute = !link->empty() && link->front() == '/';
    current = absolute ? *link : (dir == "/" ? "" : dir) + "/" + *link;
  }
}

// Whether `now` is the file that was read, unchanged.
std::expected<void, RewriteError> same_as_read(const struct stat& now, const FileIdentity& read) {
  FileIdentity identity = identity_of(now);
  if (!S_ISREG(now.st_mode) || identity.device != read.device || identity.inode != read.inode) {
    return write_failed(IoError::of(IoError::Kind::Replaced));
  }
  if (identity != read) return write_failed(IoError::of(IoError::Kind::Changed));
  return {};
}

// Whether the name still leads to the file that was read, unchanged: checked
// again right before each step that commits.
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

std::expected<void, IoError> write_all_at(int fd, std::string_view data, off_t offset) {
  while (!data.empty()) {
    ssize_t n = retry_interrupted([&] { return ::pwrite(fd, data.data(), data.size(), offset); });
    if (n < 0) return errno_error();
    if (n == 0) return std::unexpected(IoError::write_zero());
    data.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<off_t>(n);
  }
  return {};
}

// Makes the file open on `fd` hold exactly `text`, on disk.
std::expected<void, IoError> overwrite(int fd, std::string_view text) {
  if (auto written = write_all_at(fd, text, 0); !written) return written;
  if (retry_interrupted([&] { return ::ftruncate(fd, static_cast<off_t>(text.size())); }) != 0) {
    return errno_error();
  }
  if (sync_to_disk(fd) != 0) return errno_error();
  return {};
}

#if defined(__linux__)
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

// Gives the file open on `to` exactly the extended attributes of the one open
// on `from` (ACLs and security labels among them): those it was born with
// and `from` lacks are removed, and a value it already has is not set again,
// so that a label the system gave both stays untouched. False where any one
// cannot be read, set or removed.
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

// Whether a rename over the file failed because the name cannot take another
// file (a mount point: a file bind-mounted there) or the new file would cross
// into another file system (overlay set-ups); the file itself is untouched.
bool rename_refused(int error) {
  return error == EBUSY || error == EXDEV;
}

// Writes `content` to a new file, `temp`, beside the target and renames it
// over the target. Returns false, having changed nothing, where the new file
// cannot have all that a caller sees of the target (its owner, its extended
// attributes), the directory takes no new file, or the name takes no rename;
// `temp` may then still be open and named.
std::expected<bool, RewriteError> replace_by_rename(
    const Target& target, int file, const struct stat& original, const FileIdentity& read,
    std::string_view content, const HeldSignals& signals, bool unnamed, MadeFile& temp) {
  if (auto made = create_hidden(target.dir.fd, target.base, ".new-", unnamed, temp); !made) {
    if (directory_refuses(made.error())) return false;
    return write_failed(made.error());
  }
  struct stat made_info {};
  if (retry_interrupted([&] { return ::fstat(temp.fd, &made_info); }) != 0) {
    return write_failed_errno();
  }
  if (made_info.st_uid != original.st_uid || made_info.st_gid != original.st_gid) {
    if (retry_interrupted([&] { return ::fchown(temp.fd, original.st_uid, original.st_gid); }) !=
        0) {
      if (errno == EPERM) return false;
      return write_failed_errno();
    }
  }
  if (auto written = write_all(temp.fd, content); !written) return write_failed(written.error());
  // After the write, which may clear a file's capabilities, and before the
  // mode, as setting an ACL may clear the set-group-ID bit.
  if (!copy_attributes(file, temp.fd)) return false;
  // After fchown, which clears the set-user-ID and set-group-ID bits.
  if (retry_interrupted([&] { return ::fchmod(temp.fd, original.st_mode & 07777); }) != 0) {
    return write_failed_errno();
  }
  if (sync_to_disk(temp.fd) != 0) return write_failed_errno();
  if (signals.arrived()) return write_failed(os_error(EINTR));
  if (auto same = still_names_read(target, read); !same) return std::unexpected(same.error());
  auto named = name_made(temp, target.base, ".new-");
  if (!named) return write_failed(named.error());
  if (!*named) {
    temp.reset();
    return replace_by_rename(target, file, original, read, content, signals, false, temp);
  }
  if (retry_interrupted([&] {
        return ::renameat(target.dir.fd, temp.name.c_str(), target.dir.fd, target.base.c_str());
      }) != 0) {
    if (rename_refused(errno)) return false;
    return write_failed_errno();
  }
  temp.name.clear();
  // The new content is in place: a directory that cannot be synced (or, open
  // only to be searched, cannot be at all) only means a power loss may bring
  // back the old content, whole.
  (void)sync_to_disk(target.dir.fd);
  return true;
}

// Keeps a complete copy of `current` under a hidden name beside the file, on
// disk together with its name before the file is touched, and returns that
// name; or returns none where the directory takes no new file. A `copy`
// already open and named is made the copy.
std::expected<std::optional<std::string>, IoError> keep_copy(const Target& target,
                                                             std::string_view current, bool unnamed,
                                                             MadeFile& copy) {
  if (copy.fd >= 0) {
    if (auto written = overwrite(copy.fd, current); !written)
      return std::unexpected(written.error());
  } else if (auto made = create_hidden(target.dir.fd, target.base, ".old-", unnamed, copy); !made) {
    if (directory_refuses(made.error())) return std::nullopt;
    return std::unexpected(made.error());
  } else {
    if (auto written = write_all(copy.fd, current); !written) {
      return std::unexpected(written.error());
    }
    if (sync_to_disk(copy.fd) != 0) return errno_error();
  }
  auto named = name_made(copy, target.base, ".old-");
  if (!named) return std::unexpected(named.error());
  if (!*named) {
    copy.reset();
    return keep_copy(target, current, false, copy);
  }
  if (sync_to_disk(copy.dir) != 0) return errno_error();
  if (target.dir_path == ".") return copy.name;
  return target.dir_path + (target.dir_path.back() == '/' ? "" : "/") + copy.name;
}

// Overwrites the file open on `fd`, for which a new file renamed into place
// would not do. A complete copy of the old content is kept beside it until
// the new content is on disk, in `copy` where that is open and named; where
// the directory takes none (or, open only to be searched, cannot put its
// name on disk), the old content is held in memory alone, and nothing is
// written anywhere else. A failed write is undone from `current`.
std::expected<void, RewriteError> replace_in_place(const Target& target, int fd,
                                                   const FileIdentity& read,
                                                   std::string_view current,
                                                   std::string_view content,
                                                   const HeldSignals& signals, MadeFile& copy) {
  std::optional<std::string> kept;
  if (target.access == DirAccess::Read) {
    auto made = keep_copy(target, current, true, copy);
    if (!made) return write_failed(made.error());
    kept = std::move(*made);
  }
  if (signals.arrived()) return write_failed(os_error(EINTR));
  if (auto same = still_names_read(target, read); !same) return std::unexpected(same.error());
  if (auto written = overwrite(fd, content); !written) {
    if (auto restored = overwrite(fd, current); !restored) {
      // Without a copy, the file's state is what a failed write of the
      // plain truncate-and-write leaves: the write's error tells.
      if (!kept) return write_failed(written.error());
      copy.name.clear();  // now the only complete copy of the old content
      return std::unexpected(
          RewriteError{RestoreFailed{written.error(), restored.error(), std::move(*kept)}});
    }
    return write_failed(written.error());
  }
  if (!kept) return {};
  std::string name = std::exchange(copy.name, {});
  if (retry_interrupted([&] { return ::unlinkat(copy.dir, name.c_str(), 0); }) != 0) {
    return std::unexpected(RewriteError{BackupNotRemoved{os_error(errno), std::move(*kept)}});
  }
  // Should this fail, a power loss may bring back the copy, never the file's old content.
  (void)sync_to_disk(copy.dir);
  return {};
}

}  // namespace

std::expected<ReadForRewrite, IoError> read_for_rewrite(const std::string& path) {
  auto read_failed = [](IoError error) { return std::unexpected(std::move(error)); };
  auto refused = [] { return std::unexpected(IoError::of(IoError::Kind::NotRegularFile)); };
  // A socket cannot be opened at all, and a pipe that nobody writes would keep
  // the open waiting: both are told apart before the open, and once more after.
  struct stat info {};
  if (retry_interrupted([&] { return ::stat(path.c_str(), &info); }) == 0 &&
      !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    return refused();
  }
  FileDescriptor file{retry_interrupted(
      [&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); })};
  if (file.fd < 0) return read_failed(os_error(errno));
  if (retry_interrupted([&] { return ::fstat(file.fd, &info); }) != 0) {
    return read_failed(os_error(errno));
  }
  if (S_ISDIR(info.st_mode)) return read_failed(os_error(EISDIR));
  if (!S_ISREG(info.st_mode)) return refused();
  auto text = read_to_end(file.fd, read_size_hint(info.st_size));
  if (!text) return read_failed(text.error());
  return ReadForRewrite{std::move(*text), identity_of(info)};
}

std::expected<void, RewriteError> replace_file(const std::string& path, const FileIdentity& read,
                                               std::string_view current, std::string_view content) {
  HeldSignals signals;  // released last, once everything below is closed or removed
  auto target = resolve(path);
  if (!target) return std::unexpected(target.error());
  if (auto same = still_names_read(*target, read); !same) return same;
  // Opening for writing refuses a file the user may not write, or one on a
  // read-only mount, even when its text is already formatted, and holds the
  // file for an overwrite in place.
  FileDescriptor file{retry_interrupted([&] {
    return ::openat(target->at(), target->name().c_str(),
                    O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  })};
  if (file.fd < 0) {
    return errno == ELOOP || errno == ENXIO ? write_failed(IoError::of(IoError::Kind::Replaced))
                                            : write_failed_errno();
  }
  struct stat info {};
  if (retry_interrupted([&] { return ::fstat(file.fd, &info); }) != 0) return write_failed_errno();
  if (auto same = same_as_read(info, read); !same) return same;
  // Writable, and already as it should be: its time stays as it was.
  if (content == current) return {};

  // A rename would split hard links, and needs the directory open.
  MadeFile made;
  if (info.st_nlink == 1 && target->access != DirAccess::None) {
    auto renamed = replace_by_rename(*target, file.fd, info, read, content, signals, true, made);
    if (!renamed) return std::unexpected(renamed.error());
    if (*renamed) return {};
    // The new file goes before the old one is touched; one whose name cannot
    // be removed is kept as the copy of the old text, and removed after.
    if (!made.name.empty() &&
        retry_interrupted([&] { return ::unlinkat(made.dir, made.name.c_str(), 0); }) == 0) {
      made.name.clear();
    }
    if (made.name.empty()) made.reset();
  }
  return replace_in_place(*target, file.fd, read, current, content, signals, made);
}

}  // namespace varsmith
