// The glob patterns of the client's settings: "*" and "?" within one path
// segment, "**" as a whole segment for any number of segments, "[...]"
// character sets and "{a,b}" alternatives. No recursion per wildcard: the
// work is bounded by the pattern's length times the path's, for each of at
// most kMaxAlternatives brace alternatives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace varsmith::lsp {

/// The most alternatives a pattern's braces expand to; a pattern with more
/// matches nothing.
inline constexpr std::size_t kMaxAlternatives = 64;
/// The most pattern-by-path cells matched in all, summed over a pattern's
/// alternatives (each alternative's length plus one, times the path's plus
/// one); a pair above it matches nothing. Real settings need a few thousand.
inline constexpr std::size_t kMaxCells = std::size_t{1} << 24;

/// Whether all of `path` matches `pattern`; "/" separates segments. When
/// `steps` is given, the elementary comparisons made are added to it.
bool glob_match(std::string_view pattern, std::string_view path, std::size_t* steps = nullptr);

/// glob_match with its results remembered per pattern and path, since the
/// same settings are matched against the same files on every keystroke.
class GlobCache {
 public:
  bool match(std::string_view pattern, std::string_view path);
  void clear() { results_.clear(); }

 private:
  // Enough for every pattern of real settings against every open file.
  static constexpr std::size_t kMaxEntries = 4096;
  std::unordered_map<std::string, bool> results_;
};

}  // namespace varsmith::lsp
