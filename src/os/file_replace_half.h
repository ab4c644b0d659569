// What each platform's half of the rewrite gives the part they share.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "os/file_replace.h"

namespace varsmith::rewrite {

/// replace_file() without its second look: fails, having written nothing,
/// whenever the path no longer names the file `read` identifies or that file
/// has changed.
std::expected<void, RewriteError> replace_read_file(const std::string& path,
                                                    const FileIdentity& read,
                                                    std::string_view current,
                                                    std::string_view content);

}  // namespace varsmith::rewrite
