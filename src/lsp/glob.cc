#include "glob.h"

#include <string>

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
bool match_plain(std::string_view pattern, std::string_view path) {
  if (pattern.empty()) return path.empty();
  if (pattern.starts_with("**")) {
    std::string_view rest = pattern.substr(2);
    // "**/" also matches no directory at all.
    if (rest.starts_with('/') && match_plain(rest.substr(1), path)) return true;
    for (std::size_t skip = 0; skip <= path.size(); ++skip) {
      if (match_plain(rest, path.substr(skip))) return true;
    }
    return false;
  }
  const char head = pattern.front();
  if (head == '*') {
    for (std::size_t skip = 0; skip <= path.size(); ++skip) {
      if (match_plain(pattern.substr(1), path.substr(skip))) return true;
      if (skip < path.size() && path[skip] == '/') break;
    }
    return false;
  }
  if (path.empty()) return false;
  if (head == '?') return path.front() != '/' && match_plain(pattern.substr(1), path.substr(1));
  if (head == '[') {
    const std::size_t close = set_end(pattern, 0);
    if (close != std::string_view::npos) {
      return path.front() != '/' && in_set(pattern.substr(1, close - 1), path.front()) &&
             match_plain(pattern.substr(close + 1), path.substr(1));
    }
  }
  return head == path.front() && match_plain(pattern.substr(1), path.substr(1));
}

bool match_braces(std::string_view pattern, std::string_view path, int depth) {
  const std::size_t open = pattern.find('{');
  if (open == std::string_view::npos || depth > 8) return match_plain(pattern, path);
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
      std::string choice(before);
      choice.append(pattern.substr(from, i - from));
      choice.append(after);
      if (match_braces(choice, path, depth + 1)) return true;
      from = i + 1;
    }
  }
  return false;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view path) {
  return match_braces(pattern, path, 0);
}

}  // namespace varsmith::lsp
