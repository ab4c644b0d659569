// Rewriting a file so that, whatever fails and whenever the process is
// stopped, it holds its old content or its new content in full, keeps its
// mode, owner, extended attributes, hard links, symlinks and mounts, and is
// the very file that was read.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "os/os_error.h"

namespace varsmith {

/// What tells a file apart from the one that replaced it or its own later
/// state: where it lives, how long it is and when it was last written.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_seconds = 0;
  long mtime_nanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

/// A file's content together with the identity of the file it came from.
struct ReadForRewrite {
  std::string text;
  FileIdentity identity;
};

/// Reads the file at `path` to rewrite it later. Only a regular file can be
/// rewritten: anything else (a pipe, a device, a socket) is refused with
/// NotRegularFile before a byte is read; a directory fails as reading it would.
std::expected<ReadForRewrite, IoError> read_for_rewrite(const std::string& path);

/// The file could not be written, and keeps its old content.
struct WriteFailed {
  IoError io_error;
};
/// A failed write whose undoing failed too: the file may hold neither text,
/// and `backup` names the complete copy of its old content.
struct RestoreFailed {
  IoError write_error;
  IoError restore_error;
  std::string backup;
};
/// The file holds its new content, but the copy of its old content that the
/// rewrite kept meanwhile could not be removed.
struct BackupNotRemoved {
  IoError io_error;
  std::string backup;
};

/// Why a rewrite failed: the file keeps its old content (WriteFailed), its
/// restoring failed too (RestoreFailed), or it holds the new content but the
/// copy kept meanwhile remains (BackupNotRemoved).
using RewriteError = std::variant<WriteFailed, RestoreFailed, BackupNotRemoved>;

/// Makes `content` the content of the file at `path`, which was read as
/// `current` from the file `read` identifies. The file must be writable even
/// when the two texts are equal, in which case nothing is written. Should the
/// path no longer name that file, or the file have changed since, nothing is
/// written and the failure says which; unless the file holds `content` by
/// then (another run wrote it), which is success.
///
/// A new file beside the real target (symlinks followed) receives the text,
/// with the target's owner, mode and extended attributes, and is renamed over
/// it. Where that would not keep all of these, would split hard links, or the
/// name takes no rename (a file mounted there), the file is overwritten in
/// place, a complete copy of `current` kept beside it until the new text is
/// safely on disk; where the directory takes no such copy, `current` is held
/// in memory alone. Nothing is ever written outside the file's directory. The
/// signals that end a process from a terminal are held back meanwhile: one
/// that arrives is acted on once the file is whole again.
std::expected<void, RewriteError> replace_file(const std::string& path, const FileIdentity& read,
                                               std::string_view current, std::string_view content);

}  // namespace varsmith
