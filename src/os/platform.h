// The operating system's side of the few things that differ between systems:
// the system's description of an error code, whether a descriptor is a
// terminal, the process's arguments, how a path separates its names, and
// advice on the pages of a large buffer.
// platform_posix.cc implements them for POSIX systems, platform_windows.cc
// for Windows; the build picks one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varsmith {

/// The characters that end a directory's name in a path.
#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "/\\";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif

/// The system's description of the error code `code` as it gives it (which
/// may end in whitespace), or "Unknown error N" if it has none.
std::string os_error_text(int code);

/// Whether the open descriptor `fd` is a terminal.
bool is_terminal(int fd);

/// Readies the terminal on `fd` for the ANSI sequences of colour where it
/// needs that (a Windows console); called only for a stream that shows colour.
void prepare_for_colour(int fd);

/// A path as UTF-8 text to show: each piece that is no Unicode becomes
/// U+FFFD (on POSIX each ill-formed byte sequence, on Windows each unpaired
/// UTF-16 surrogate of the name).
std::string shown_path(std::string_view path);

/// The process's arguments, the program's path first, as the program's text:
/// POSIX passes them as given, Windows converts its wide command line.
std::vector<std::string> process_arguments(int argc, char** argv);

/// The size of a large page, the unit advise_large_pages works in.
inline constexpr std::size_t kLargePage = 2 * 1024 * 1024;

/// Asks the system to back the whole large pages inside `size` bytes at
/// `data`, none of them touched yet, with large pages: reading a file of tens
/// of megabytes into small pages costs a page fault every 4 KiB. Returns how
/// many bytes the advice covered: 0 where the system has no such advice or
/// refuses it, or the buffer holds no whole large page. The bytes stay as
/// they are either way.
std::size_t advise_large_pages(char* data, std::size_t size);

}  // namespace varsmith
