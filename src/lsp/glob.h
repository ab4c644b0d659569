// The glob patterns of the client's settings: "*" and "?" within one path
// segment, "**" across segments, "[...]" character sets and "{a,b}"
// alternatives.
#pragma once

#include <string_view>

namespace varsmith::lsp {

/// Whether all of `path` matches `pattern`; "/" separates segments.
bool glob_match(std::string_view pattern, std::string_view path);

}  // namespace varsmith::lsp
