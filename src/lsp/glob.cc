#include "glob.h"

#include <string>
#include <vector>

namespace varsmith::lsp {
namespace {

// The end of the "[...]" set that opens at `at`, or npos when it never closes.
std::size_t set_end(std::string_view pattern, std::size_t at) {
  std::size_t i = at + 1;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;
  const std::size_t close = pattern.find(']', i);
  return close;
}

bool in_set(std::string_view set, char c) {
  bool negated = false;
  if (!set.empty() && (set.front() == '!' || set.front() == '^')) {
    negated = true;
    set.remove_prefix(1);
  }
  bool found = false;
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (i + 2 < set.size() && set[i + 1] == '-') {
      found = found || (set[i] <= c && c <= set[i + 2]);
      i += 2;
    } else {
      found = found || set[i] == c;
    }
  }
  return found != negated;
}

// Matching without braces; `**` may cross "/", everything else may not.
// Each pair of positions is decided once, so patterns full of stars cost
// their length times the path's, not an exponential.
class PlainMatch {
 public:
  PlainMatch(std::string_view pattern, std::string_view path)
      : pattern_(pattern), path_(path), memo_((pattern.size() + 1) * (path.size() + 1), kUnknown) {}

  bool at(std::size_t p, std::size_t s) {
    char& known = memo_[p * (path_.size() + 1) + s];
    if (known == kUnknown) known = decide(p, s) ? kYes : kNo;
    return known == kYes;
  }

 private:
  static constexpr char kUnknown = 0, kNo = 1, kYes = 2;

  bool decide(std::size_t p, std::size_t s) {
    const std::string_view pattern = pattern_.substr(p), path = path_.substr(s);
    if (pattern.empty()) return path.empty();
    if (pattern.starts_with("**")) {
      // "**/" also matches no directory at all.
      if (pattern.substr(2).starts_with('/') && at(p + 3, s)) return true;
      for (std::size_t skip = 0; skip <= path.size(); ++skip) {
        if (at(p + 2, s + skip)) return true;
      }
      return false;
    }
    const char head = pattern.front();
    if (head == '*') {
      for (std::size_t skip = 0; skip <= path.size(); ++skip) {
        if (at(p + 1, s + skip)) return true;
        if (skip < path.size() && path[skip] == '/') break;
      }
      return false;
    }
    if (path.empty()) return false;
    if (head == '?') return path.front() != '/' && at(p + 1, s + 1);
    if (head == '[') {
      const std::size_t close = set_end(pattern, 0);
      if (close != std::string_view::npos) {
        return path.front() != '/' && in_set(pattern.substr(1, close - 1), path.front()) &&
               at(p + close + 1, s + 1);
      }
    }
    return head == path.front() && at(p + 1, s + 1);
  }

  std::string_view pattern_, path_;
  std::vector<char> memo_;
};

// Patterns and paths of the settings are short; a pair whose table would be
// large is taken as no match rather than a burden.
constexpr std::size_t kMaxCells = std::size_t{1} << 22;

bool match_plain(std::string_view pattern, std::string_view path) {
  if ((pattern.size() + 1) * (path.size() + 1) > kMaxCells) return false;
  return PlainMatch(pattern, path).at(0, 0);
}

// Each "{a,b}" is tried alternative by alternative; `budget` bounds the
// alternatives tried in all, which nested and repeated braces multiply.
bool match_braces(std::string_view pattern, std::string_view path, int& budget) {
  const std::size_t open = pattern.find('{');
  if (open == std::string_view::npos) return match_plain(pattern, path);
  // Find the matching close and the top-level commas between.
  int level = 0;
  std::size_t close = std::string_view::npos;
  for (std::size_t i = open; i < pattern.size(); ++i) {
    if (pattern[i] == '{') ++level;
    if (pattern[i] == '}' && --level == 0) {
      close = i;
      break;
    }
  }
  if (close == std::string_view::npos) return match_plain(pattern, path);
  const std::string_view before = pattern.substr(0, open), after = pattern.substr(close + 1);
  std::size_t from = open + 1;
  level = 0;
  for (std::size_t i = open + 1; i <= close; ++i) {
    if (pattern[i] == '{') ++level;
    if (pattern[i] == '}') --level;
    if ((pattern[i] == ',' && level == 0) || i == close) {
      if (--budget < 0) return false;
      std::string choice(before);
      choice.append(pattern.substr(from, i - from));
      choice.append(after);
      if (match_braces(choice, path, budget)) return true;
      from = i + 1;
    }
  }
  return false;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view path) {
  int budget = 256;
  return match_braces(pattern, path, budget);
}

}  // namespace varsmith::lsp
