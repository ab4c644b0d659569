// The rewrite's POSIX half: the read, and the choice between a new file
// renamed into place and an overwrite in place. The steps each take live in
// the file_replace_*_posix files.
#include "os/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/file_replace_attributes_posix.h"
#include "os/file_replace_failure_posix.h"
#include "os/file_replace_half.h"
#include "os/file_replace_in_place_posix.h"
#include "os/file_replace_new_file_posix.h"
#include "os/file_replace_signals_posix.h"
#include "os/file_replace_sync_posix.h"
#include "os/file_replace_target_posix.h"
#include "os/files.h"
#include "os/os_error.h"

namespace varsmith {
namespace {

using rewrite::HeldSignals;
using rewrite::MadeFile;
using rewrite::Target;
using rewrite::write_failed;
using rewrite::write_failed_errno;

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
  if (auto made = rewrite::create_hidden(target.dir.fd, target.base, ".new-", unnamed, temp);
      !made) {
    if (rewrite::directory_refuses(made.error())) return false;
    return write_failed(made.error());
  }
  auto owned = rewrite::copy_owner(temp.fd, original);
  if (!owned) return write_failed(owned.error());
  if (!*owned) return false;
  if (auto written = write_all(temp.fd, content); !written) return write_failed(written.error());
  // After the write, which may clear a file's capabilities, and before the
  // mode, as setting an ACL may clear the set-group-ID bit.
  if (!rewrite::copy_attributes(file, temp.fd)) return false;
  // After the owner, as fchown clears the set-user-ID and set-group-ID bits.
  if (auto moded = rewrite::copy_mode(temp.fd, original); !moded) {
    return write_failed(moded.error());
  }
  if (rewrite::sync_to_disk(temp.fd) != 0) return write_failed_errno();
  // Named before the last check, so that only the rename follows it: a write
  // to the file while the name was given is seen, not replaced.
  auto named = rewrite::name_made(temp, target.base, ".new-");
  if (!named) return write_failed(named.error());
  if (!*named) {
    temp.reset();
    return replace_by_rename(target, file, original, read, content, signals, false, temp);
  }
  if (signals.arrived()) return write_failed(os_error(EINTR));
  if (auto same = rewrite::still_names_read(target, read); !same) {
    return std::unexpected(same.error());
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
  (void)rewrite::sync_to_disk(target.dir.fd);
  return true;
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
  return ReadForRewrite{std::move(*text), rewrite::identity_of(info)};
}

std::expected<void, RewriteError> rewrite::replace_read_file(const std::string& path,
                                                             const FileIdentity& read,
                                                             std::string_view current,
                                                             std::string_view content) {
  HeldSignals signals;  // released last, once everything below is closed or removed
  auto target = rewrite::resolve(path);
  if (!target) return std::unexpected(target.error());
  // The lookup that found the file is the first check that it is the one read.
  if (auto same = rewrite::same_as_read(target->found, read); !same) return same;
  // Opening for writing refuses a file the user may not write, or one on a
  // read-only mount, even when its text is already formatted, and holds the
  // file for an overwrite in place.
  auto file = rewrite::open_for_writing(*target);
  if (!file) return std::unexpected(file.error());
  struct stat info {};
  if (retry_interrupted([&] { return ::fstat(file->fd, &info); }) != 0) {
    return write_failed_errno();
  }
  if (auto same = rewrite::same_as_read(info, read); !same) return same;
  // Writable, and already as it should be: its time stays as it was.
  if (content == current) return {};

  // A rename would split hard links, and needs the directory open.
  MadeFile made;
  if (info.st_nlink == 1 && target->access != rewrite::DirAccess::None) {
    auto renamed = replace_by_rename(*target, file->fd, info, read, content, signals, true, made);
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
  return rewrite::replace_in_place(*target, file->fd, read, current, content, signals, made);
}

}  // namespace varsmith
