// Trimming by the Unicode White_Space set, as the parser trims keys and
// values, for the lines the server reads on its own (a line being typed, the
// schema comment).
#pragma once

#include <string_view>

namespace varsmith::lsp {

/// `text` without the White_Space characters at both ends (U+0009..U+000D,
/// U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
/// U+205F, U+3000).
std::string_view trim_space(std::string_view text);

}  // namespace varsmith::lsp
