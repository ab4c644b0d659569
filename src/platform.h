// The operating system's side of the few things that differ between systems:
// the system's description of an error code and whether a descriptor is a
// terminal. platform_posix.cc implements them for POSIX systems; another
// system's half would sit beside it, and the build picks one.
#pragma once

#include <string>

namespace varsmith {

/// The system's description of the error code `code` as it gives it (which
/// may end in whitespace), or "Unknown error N" if it has none.
std::string os_error_text(int code);

/// Whether the open descriptor `fd` is a terminal.
bool is_terminal(int fd);

}  // namespace varsmith
