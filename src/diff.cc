#include "diff.h"

#include <cstring>
#include <optional>

#include "parallel.h"

namespace varsmith {

namespace {

// The differences between the pairs [a, a_end) of the first file and
// [b, b_end) of the second, appended to `diff` in key order.
void diff_range(EnvValues::iterator a, EnvValues::iterator a_end, EnvValues::iterator b,
                EnvValues::iterator b_end, std::vector<DiffEntry>& diff) {
  // Both maps are in key order, so one merge walk yields the list already sorted.
  while (a != a_end || b != b_end) {
    if (b == b_end || (a != a_end && a->key < b->key)) {
      diff.emplace_back(Removed{a->key, a->value});
      ++a;
    } else if (a == a_end || b->key < a->key) {
      diff.emplace_back(Added{b->key, b->value});
      ++b;
    } else {
      if (a->value != b->value) diff.emplace_back(Changed{a->key, a->value, b->value});
      ++a;
      ++b;
    }
  }
}

}  // namespace

std::vector<DiffEntry> compute_diff(const EnvFile& first, const EnvFile& second) {
  std::vector<DiffEntry> diff;
  const EnvValues &a = first.values, &b = second.values;
  // Large maps are walked in two halves at once, split at the middle key of
  // the first; the halves' lists are joined in key order.
  const bool split = a.size() + b.size() >= kParallelPairs && !a.empty();
  if (!split) {
    diff_range(a.begin(), a.end(), b.begin(), b.end(), diff);
    return diff;
  }
  auto a_middle = a.begin() + static_cast<std::ptrdiff_t>(a.size() / 2);
  auto b_middle = b.first_not_below(a_middle->key);
  std::vector<DiffEntry> upper;
  run_both(
      true, [&] { diff_range(a.begin(), a_middle, b.begin(), b_middle, diff); },
      [&] { diff_range(a_middle, a.end(), b_middle, b.end(), upper); });
  diff.insert(diff.end(), upper.begin(), upper.end());
  return diff;
}

namespace {

constexpr std::string_view kArrow = " \u2192 ";

// The length of an entry's line, line feed included.
std::size_t line_size(const DiffEntry& entry, bool redact) {
  constexpr std::size_t kMark = 3;  // the mark, its space and the line feed
  if (const auto* added = std::get_if<Added>(&entry)) {
    return kMark + added->key.size() + (redact ? 0 : 1 + added->value.size());
  }
  if (const auto* removed = std::get_if<Removed>(&entry)) {
    return kMark + removed->key.size() + (redact ? 0 : 1 + removed->value.size());
  }
  const auto& changed = std::get<Changed>(entry);
  return kMark + changed.key.size() +
         (redact ? 0 : 2 + changed.old_value.size() + kArrow.size() + changed.new_value.size());
}

char* put(char* out, std::string_view text) {
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Writes the lines of `diff` from `first` to `last` at `out`.
char* put_lines(char* out, const std::vector<DiffEntry>& diff, std::size_t first, std::size_t last,
                bool redact) {
  for (std::size_t i = first; i < last; ++i) {
    const DiffEntry& entry = diff[i];
    if (const auto* added = std::get_if<Added>(&entry)) {
      out = put(out, "+ ");
      out = put(out, added->key);
      if (!redact) *out++ = '=', out = put(out, added->value);
    } else if (const auto* removed = std::get_if<Removed>(&entry)) {
      out = put(out, "- ");
      out = put(out, removed->key);
      if (!redact) *out++ = '=', out = put(out, removed->value);
    } else {
      const auto& changed = std::get<Changed>(entry);
      out = put(out, "~ ");
      out = put(out, changed.key);
      if (!redact) {
        out = put(out, ": ");
        out = put(out, changed.old_value);
        out = put(out, kArrow);
        out = put(out, changed.new_value);
      }
    }
    *out++ = '\n';
  }
  return out;
}

}  // namespace

std::string render_diff(const std::vector<DiffEntry>& diff, bool redact) {
  if (diff.empty()) return "Files are identical\n";
  std::string footer = "\n";
  footer.append(std::to_string(diff.size())).append(" difference(s) found\n");
  // The exact length first, and where the second half's lines begin: the
  // report is built in one allocation, a long one by two cores at once.
  const std::size_t middle = diff.size() / 2;
  std::size_t upper_size = 0, size = footer.size();
  for (std::size_t i = 0; i < diff.size(); ++i) {
    if (i == middle) upper_size = size - footer.size();
    size += line_size(diff[i], redact);
  }
  std::string out;
  out.resize_and_overwrite(size, [&](char* data, std::size_t) {
    run_both(
        diff.size() >= kParallelPairs / 4, [&] { put_lines(data, diff, 0, middle, redact); },
        [&] {
          char* end = put_lines(data + upper_size, diff, middle, diff.size(), redact);
          put(end, footer);
        });
    return size;
  });
  return out;
}

std::expected<bool, AppError> run_diff(const std::string& file1, const std::string& file2,
                                       bool redact, StdStream& out) {
  // Two large regular files are read and parsed at once. Anything else goes
  // in turn, so the second file is not opened when the first fails (a pipe
  // there is left alone).
  const bool together = regular_file_size(file1) >= kParallelBytes / 2 &&
                        regular_file_size(file2) >= kParallelBytes / 2;
  std::optional<std::expected<EnvFile, EnvParseError>> first, second;
  run_both(
      together, [&] { first = parse_env_file(file1, EnvViews::ValuesOnly); },
      [&] {
        if (together || *first) second = parse_env_file(file2, EnvViews::ValuesOnly);
      });
  if (!*first) return std::unexpected(DiffError{DiffParseFailed{std::move(first->error())}});
  if (!*second) return std::unexpected(DiffError{DiffParseFailed{std::move(second->error())}});
  out.write(render_diff(compute_diff(**first, **second), redact));
  return true;
}

}  // namespace varsmith
