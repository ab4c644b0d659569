// Full Unicode case mapping (UnicodeData.txt and SpecialCasing.txt without
// locale rules) for one pinned Unicode version, from checked-in tables, with an
// ASCII fast path.
#pragma once

#include <string>
#include <string_view>

namespace varsmith {

/// `text` with every character replaced by its full upper-case mapping
/// (so "ß" becomes "SS"). Expects valid UTF-8.
std::string to_upper(std::string_view text);

/// Puts into `out` `text` upper-cased as to_upper does, reusing the room
/// `out` has: for many short texts in turn.
void to_upper(std::string_view text, std::string& out);

/// `text` with every character replaced by its full lower-case mapping.
/// Expects valid UTF-8.
std::string to_lower(std::string_view text);

/// The Unicode version of the character database the tables were made from.
std::string_view casemap_unicode_version();

}  // namespace varsmith
