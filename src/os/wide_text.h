// Text between the program's UTF-8 and the UTF-16 of the Windows API. A name
// Windows allows need not be valid UTF-16 (a lone surrogate), just as a POSIX
// name need not be valid UTF-8: such a unit becomes the three bytes UTF-8
// would give it, which no valid UTF-8 text holds, and converts back to the
// same unit, so the name still opens the same file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varsmith {

/// UTF-16 as UTF-8, lone surrogates kept as described above.
std::string to_utf8(std::wstring_view text);

/// UTF-16 as UTF-8 text to show, each lone surrogate as one U+FFFD.
std::string to_utf8_shown(std::wstring_view text);

/// The UTF-16 that to_utf8() turns into `text`, or nullopt if `text` is no
/// such UTF-8 (bytes that form no code point at all).
std::optional<std::wstring> to_wide(std::string_view text);

}  // namespace varsmith
