// file: URIs and the paths they name, both ways, with percent-encoding, in
// the form of POSIX paths or of Windows paths (drive letters and UNC shares).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varsmith::lsp {

/// How a system writes the path of a file: "/home/u/a.env" on POSIX;
/// "C:\Users\u\a.env" or "\\server\share\a.env" on Windows.
enum class PathStyle { posix, windows };

/// The style of the system the server runs on.
#ifdef _WIN32
inline constexpr PathStyle kHostPathStyle = PathStyle::windows;
#else
inline constexpr PathStyle kHostPathStyle = PathStyle::posix;
#endif

/// The local path of a file: URI, or nothing for other schemes and for URIs
/// that name no file of this style: another host on POSIX; on Windows a path
/// with neither a drive letter nor a share, or one that is no UTF-8 text.
/// A Windows path is UTF-8 with "\" between its parts and the drive letter in
/// upper case, as the OS layer turns it into the wide path it opens.
std::optional<std::string> path_of_uri(std::string_view uri, PathStyle style = kHostPathStyle);

/// The file: URI of an absolute path.
std::string uri_of_path(std::string_view path, PathStyle style = kHostPathStyle);

/// `path` with "/" between its parts, the form that settings patterns are
/// written in: a Windows path's "\" become "/"; a POSIX path stays as it is.
std::string generic_path(std::string_view path, PathStyle style = kHostPathStyle);

/// The last segment of a URI's path, percent-decoded.
std::string file_name_of_uri(std::string_view uri);

}  // namespace varsmith::lsp
