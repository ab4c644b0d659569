/*
 * Overwrites a file in place while a copy of its old text stays recoverable. replace_in_place()
 * first has keep_copy() put the old text in a hidden ".old-" file beside the target, synced with
 * its name, but only where the directory is open for reading. It then checks held signals and that
 * the name still leads to the file read, and calls overwrite(). A failed overwrite is undone by
 * overwriting again with `current`. The copy is removed once the new text is on disk, and kept
 * only when the restore fails too.
 */
#include "os/file_replace_in_place_posix.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "os/file_replace_failure_posix.h"
#include "os/file_replace_sync_posix.h"
#include "os/files.h"

namespace varsmith::rewrite {
namespace {

// pwrite may write less than asked, so the loop advances by what it wrote: 10 bytes written 4 at a
// time continue with 6 bytes at offset 4. A zero return is reported as an error so the loop cannot
// spin.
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

}  // namespace

std::expected<void, IoError> overwrite(int fd, std::string_view text) {
  if (auto written = write_all_at(fd, text, 0); !written) return written;
  // Truncating to the new size after the write cuts off the old tail: old text of 100 bytes and
  // new text of 60 leave bytes 60 to 99 removed.
  if (retry_interrupted([&] { return ::ftruncate(fd, static_cast<off_t>(text.size())); }) != 0) {
    return errno_error();
  }
  // Synced before returning, so the caller removes the copy only once the new text is on disk.
  if (sync_to_disk(fd) != 0) return errno_error();
  return {};
}

std::expected<std::optional<std::string>, IoError> keep_copy(const Target& target,
                                                             std::string_view current, bool unnamed,
                                                             MadeFile& copy) {
  // A copy left open by a failed rename is reused, its text replaced with `current`, and
  // overwrite() also syncs it.
  if (copy.fd >= 0) {
    if (auto written = overwrite(copy.fd, current); !written)
      return std::unexpected(written.error());
  } else if (auto made = create_hidden(target.dir.fd, target.base, ".old-", unnamed, copy); !made) {
    // A refusing directory yields no copy rather than an error: the old text then lives only in
    // memory.
    if (directory_refuses(made.error())) return std::nullopt;
    return std::unexpected(made.error());
  } else {
    if (auto written = write_all(copy.fd, current); !written) {
      return std::unexpected(written.error());
    }
    if (sync_to_disk(copy.fd) != 0) return errno_error();
  }
  // An unnamed file gets its name only now that it is complete and synced; a named one keeps its
  // name.
  auto named = name_made(copy, target.base, ".old-");
  if (!named) return std::unexpected(named.error());
  // False means the file could not be linked into place: it is dropped and made again with unnamed
  // false, whose file is named at creation, so the second call stops here.
  if (!*named) {
    copy.reset();
    return keep_copy(target, current, false, copy);
  }
  // Syncs the directory so the copy's name, not just its data, survives a power loss.
  if (sync_to_disk(copy.dir) != 0) return errno_error();
  if (target.dir_path == ".") return copy.name;
  // Joins without doubling the slash: dir_path "conf" gives "conf/.app.env.old-Xc3k9Q", dir_path
  // "/" gives "/.app.env.old-Xc3k9Q".
  return target.dir_path + (target.dir_path.back() == '/' ? "" : "/") + copy.name;
}

std::expected<void, RewriteError> replace_in_place(const Target& target, int fd,
                                                   const FileIdentity& read,
                                                   std::string_view current,
                                                   std::string_view content,
                                                   const HeldSignals& signals, MadeFile& copy) {
  std::optional<std::string> kept;
  // A copy is only attempted where the directory was opened for reading, as only then can files be
  // made in it and it be synced.
  if (target.access == DirAccess::Read) {
    auto made = keep_copy(target, current, true, copy);
    if (!made) return write_failed(made.error());
    kept = std::move(*made);
  }
  // A pending termination signal abandons the rewrite before the file is touched.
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
    // The restore worked, so the file holds its old text again; the copy is left for MadeFile to
    // remove.
    return write_failed(written.error());
  }
  if (!kept) return {};
  // The name is taken out first, so a failed unlink below is not retried by MadeFile, and the copy
  // stays for the user.
  std::string name = std::exchange(copy.name, {});
  if (retry_interrupted([&] { return ::unlinkat(copy.dir, name.c_str(), 0); }) != 0) {
    // The error carries the copy's path so the leftover file can be found.
    return std::unexpected(RewriteError{BackupNotRemoved{os_error(errno), std::move(*kept)}});
  }
  // Should this fail, a power loss may bring back the copy, never the file's old content.
  (void)sync_to_disk(copy.dir);
  return {};
}

}  // namespace varsmith::rewrite
