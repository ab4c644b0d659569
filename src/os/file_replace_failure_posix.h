// Shorthands for the rewrite's failures, shared by the parts of its POSIX half.
#pragma once

#include <cerrno>
#include <expected>

#include "os/file_replace.h"
#include "os/os_error.h"

namespace varsmith::rewrite {

inline std::unexpected<RewriteError> write_failed(IoError error) {
  return std::unexpected(RewriteError{WriteFailed{error}});
}

/// The rewrite failed, nothing written, for the reason `errno` gives.
inline std::unexpected<RewriteError> write_failed_errno() {
  return write_failed(os_error(errno));
}

inline std::unexpected<IoError> errno_error() {
  return std::unexpected(os_error(errno));
}

}  // namespace varsmith::rewrite
