// file: URIs and the paths they name, both ways, with percent-encoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varsmith::lsp {

/// The local path of a file: URI, or nothing for other schemes and for URIs
/// naming another host.
std::optional<std::string> path_of_uri(std::string_view uri);

/// The last segment of a URI's path, percent-decoded.
std::string file_name_of_uri(std::string_view uri);

}  // namespace varsmith::lsp
