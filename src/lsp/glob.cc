#include "glob.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace varsmith::lsp {
namespace {

constexpr std::size_t npos = std::string_view::npos;
// Braces nest no deeper than this in any real pattern; the expansion recurses
// once per level, so the bound is also its stack's.
constexpr int kMaxBraceDepth = 8;

// The end of the "[...]" set that opens at `at`, or npos when it never closes.
std::size_t set_end(std::string_view pattern, std::size_t at) {
  std::size_t i = at + 1;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;
  return pattern.find(']', i);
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

// Whether the one-character item of `pattern` at `p` ("?", a set or a
// literal) takes `c`; `length` is set to the item's length in the pattern.
bool item_matches(std::string_view pattern, std::size_t p, char c, std::size_t& length) {
  if (pattern[p] == '?') {
    length = 1;
    return true;
  }
  if (pattern[p] == '[') {
    const std::size_t close = set_end(pattern, p);
    if (close != npos) {
      length = close - p + 1;
      return in_set(pattern.substr(p + 1, close - p - 1), c);
    }
  }
  length = 1;
  return pattern[p] == c;
}

// One segment against one segment, "*" within it: the two-pointer scan. On a
// mismatch the last "*" takes one more character and the scan goes on from
// just after it, so no pair of positions is visited twice per star.
bool segment_match(std::string_view pattern, std::string_view text, std::size_t& steps) {
  std::size_t p = 0, s = 0;
  std::size_t star_p = npos, star_s = 0;
  while (s < text.size()) {
    ++steps;
    if (p < pattern.size() && pattern[p] == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      star_p = p;
      star_s = s;
      continue;
    }
    std::size_t length = 1;
    if (p < pattern.size() && item_matches(pattern, p, text[s], length)) {
      p += length;
      ++s;
      continue;
    }
    if (star_p == npos) return false;
    p = star_p;
    s = ++star_s;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string_view> segments(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t from = 0;;) {
    const std::size_t slash = text.find('/', from);
    out.push_back(text.substr(from, slash == npos ? npos : slash - from));
    if (slash == npos) return out;
    from = slash + 1;
  }
}

// A pattern without braces, one row per pattern segment over the path's
// segments: `reached[j]` says whether the segments so far match the first j
// of the path. A "**" row is a running OR (any number of segments, at least
// one when it ends the pattern); any other row matches one segment.
bool match_plain(std::string_view pattern, std::string_view path, std::size_t& steps) {
  const std::vector<std::string_view> wanted = segments(pattern), given = segments(path);
  std::vector<char> reached(given.size() + 1, 0), next(given.size() + 1, 0);
  reached[0] = 1;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    std::fill(next.begin(), next.end(), 0);
    if (wanted[i] == "**") {
      const bool last = i + 1 == wanted.size();
      char any = 0;
      for (std::size_t j = 0; j <= given.size(); ++j) {
        ++steps;
        if (last) {
          next[j] = any;
          any = any || reached[j];
        } else {
          any = any || reached[j];
          next[j] = any;
        }
      }
    } else {
      for (std::size_t j = 0; j < given.size(); ++j) {
        ++steps;
        if (reached[j] && segment_match(wanted[i], given[j], steps)) next[j + 1] = 1;
      }
    }
    reached.swap(next);
  }
  return reached[given.size()] != 0;
}

// The end of the "{...}" group that opens at `open`, or npos.
std::size_t group_end(std::string_view pattern, std::size_t open) {
  int level = 0;
  for (std::size_t i = open; i < pattern.size(); ++i) {
    if (pattern[i] == '{') ++level;
    if (pattern[i] == '}' && --level == 0) return i;
  }
  return npos;
}

using Alternatives = std::vector<std::string>;

// Every brace alternative of `pattern`, or nothing when there would be more
// than kMaxAlternatives or the braces nest deeper than kMaxBraceDepth. A "{"
// that never closes is a literal.
std::optional<Alternatives> expand(std::string_view pattern, int depth) {
  Alternatives result{std::string()};
  std::size_t from = 0;
  for (std::size_t open = pattern.find('{'); open != npos; open = pattern.find('{', from)) {
    const std::size_t close = group_end(pattern, open);
    if (close == npos) break;
    if (depth >= kMaxBraceDepth) return std::nullopt;
    for (std::string& done : result) done.append(pattern.substr(from, open - from));
    // The group's alternatives, each expanded in turn.
    Alternatives choices;
    int level = 0;
    std::size_t start = open + 1;
    for (std::size_t i = open + 1; i <= close; ++i) {
      if (pattern[i] == '{') ++level;
      if (pattern[i] == '}' && i != close) --level;
      if ((pattern[i] == ',' && level == 0) || i == close) {
        auto inner = expand(pattern.substr(start, i - start), depth + 1);
        if (!inner || choices.size() + inner->size() > kMaxAlternatives) return std::nullopt;
        for (std::string& choice : *inner) choices.push_back(std::move(choice));
        start = i + 1;
      }
    }
    if (result.size() * choices.size() > kMaxAlternatives) return std::nullopt;
    Alternatives product;
    product.reserve(result.size() * choices.size());
    for (const std::string& done : result) {
      for (const std::string& choice : choices) product.push_back(done + choice);
    }
    result = std::move(product);
    from = close + 1;
  }
  for (std::string& done : result) done.append(pattern.substr(from));
  return result;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view path, std::size_t* steps) {
  std::size_t counted = 0;
  bool matched = false;
  if (auto alternatives = expand(pattern, 0)) {
    // Counted without overflow: each term is checked before it is added.
    std::size_t cells = 0;
    bool within = true;
    for (const std::string& alternative : *alternatives) {
      const std::size_t rows = alternative.size() + 1;
      if (path.size() + 1 > (kMaxCells - cells) / rows) {
        within = false;
        break;
      }
      cells += rows * (path.size() + 1);
    }
    if (within) {
      for (const std::string& alternative : *alternatives) {
        if (match_plain(alternative, path, counted)) {
          matched = true;
          break;
        }
      }
    }
  }
  if (steps != nullptr) *steps += counted;
  return matched;
}

bool GlobCache::match(std::string_view pattern, std::string_view path) {
  std::string key;
  key.reserve(pattern.size() + path.size() + 1);
  key.append(pattern).push_back('\0');
  key.append(path);
  if (const auto found = results_.find(key); found != results_.end()) return found->second;
  if (results_.size() >= kMaxEntries) results_.clear();
  const bool matched = glob_match(pattern, path);
  results_.emplace(std::move(key), matched);
  return matched;
}

}  // namespace varsmith::lsp
