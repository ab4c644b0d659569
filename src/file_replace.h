// Replacing the content of a file so that a failed write never leaves it
// truncated or half-written, keeping its mode, owner, links and symlinks.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "error.h"

namespace varsmith {

/// Makes `content` the content of the file at `path`. `current` is what the
/// caller read from it: when the two are equal nothing is written. Otherwise a
/// temporary file beside the real target (symlinks followed) receives the text
/// and is renamed over it; where a rename would lose the file's mode, owner,
/// other hard links or kind, the file is overwritten in place and, should that
/// fail, `current` is written back. A missing file is created. On failure the
/// file keeps its content and no temporary file remains.
std::expected<void, IoError> replace_file(const std::string& path, std::string_view content,
                                          std::string_view current);

}  // namespace varsmith
