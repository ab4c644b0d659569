// Finding the file a rewrite is about, symlinks followed, and telling whether
// the name still leads to the very file that was read, unchanged.
#pragma once

#include <sys/stat.h>

#include <expected>
#include <string>

#include "os/file_replace.h"
#include "os/files.h"

namespace varsmith::rewrite {

/// The identity of the file `info` describes.
FileIdentity identity_of(const struct stat& info);

/// How far the directory that holds the file could be opened.
enum class DirAccess {
  Read,    // opened for reading: files can be made in it, and it can be synced
  Search,  // opened only to find names in it (O_PATH): it cannot be synced
  None,    // searched by path alone, as the system opens none that is not readable
};

/// The directory that holds the file, open where it could be, and the file's
/// name in it. Every later step is taken relative to `dir`, so that nothing
/// swapped into the path meanwhile can redirect it.
struct Target {
  FileDescriptor dir;
  DirAccess access = DirAccess::Read;
  std::string dir_path;
  std::string base;
  /// What resolve() found at the name, its last name not followed.
  struct stat found {};
  /// Where calls on the file itself start, and the name they take from there.
  int at() const;
  std::string name() const;
};

/// Opens the directory `path` as far as this user may: for reading, else,
/// where it can be searched but not read, only to find names in it. A missing
/// directory is Replaced.
std::expected<Target, RewriteError> open_directory(const std::string& path);

/// The directory that holds the file at `path` and its name there, symlinks
/// in its last name followed too, so that a link stays a link and the file it
/// points to is rewritten, with what it found there. A missing file is
/// Replaced.
std::expected<Target, RewriteError> resolve(const std::string& path);

/// Whether `now` is the file that was read (Replaced if not), unchanged
/// (Changed if not).
std::expected<void, RewriteError> same_as_read(const struct stat& now, const FileIdentity& read);

/// Whether the target's name still leads to the file that was read,
/// unchanged: checked again right before each step that commits.
std::expected<void, RewriteError> still_names_read(const Target& target, const FileIdentity& read);

/// Opens the target for writing, its last name not followed: that refuses a
/// file the user may not write, or one on a read-only mount, and holds the
/// file for an overwrite in place. A symlink or a FIFO swapped in is Replaced.
std::expected<FileDescriptor, RewriteError> open_for_writing(const Target& target);

}  // namespace varsmith::rewrite
