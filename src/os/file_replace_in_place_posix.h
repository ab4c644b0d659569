// Overwriting a file in place, for when a new file renamed into place would
// not do, with a complete copy of its old text kept until the new one is safe.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "os/file_replace.h"
#include "os/file_replace_new_file_posix.h"
#include "os/file_replace_signals_posix.h"
#include "os/file_replace_target_posix.h"
#include "os/os_error.h"

namespace varsmith::rewrite {

/// Makes the file open on `fd` hold exactly `text`, on disk.
std::expected<void, IoError> overwrite(int fd, std::string_view text);

/// Keeps a complete copy of `current` under a hidden name beside the file, on
/// disk together with its name before the file is touched, and returns that
/// name as a path from where the target's directory was named; or returns
/// none where the directory takes no new file. A `copy` already open and
/// named is made the copy.
std::expected<std::optional<std::string>, IoError> keep_copy(const Target& target,
                                                             std::string_view current, bool unnamed,
                                                             MadeFile& copy);

/// Overwrites the file open on `fd`, which is the one `read` identifies. A
/// complete copy of the old content is kept beside it until the new content
/// is on disk, in `copy` where that is open and named; where the directory
/// takes none (or, open only to be searched, cannot put its name on disk),
/// the old content is held in memory alone, and nothing is written anywhere
/// else. A failed write is undone from `current`.
std::expected<void, RewriteError> replace_in_place(const Target& target, int fd,
                                                   const FileIdentity& read,
                                                   std::string_view current,
                                                   std::string_view content,
                                                   const HeldSignals& signals, MadeFile& copy);

}  // namespace varsmith::rewrite
