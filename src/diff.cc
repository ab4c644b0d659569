#include "diff.h"

namespace varsmith {

std::vector<DiffEntry> compute_diff(const EnvFile& first, const EnvFile& second) {
  std::vector<DiffEntry> diff;
  const EnvValues &a = first.values, &b = second.values;
  // Both lists are in key order, so one merge walk yields the differences
  // already sorted.
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].key < b[j].key)) {
      diff.emplace_back(Removed{a[i].key, a[i].value});
      ++i;
    } else if (i == a.size() || b[j].key < a[i].key) {
      diff.emplace_back(Added{b[j].key, b[j].value});
      ++j;
    } else {
      if (a[i].value != b[j].value) diff.emplace_back(Changed{a[i].key, a[i].value, b[j].value});
      ++i;
      ++j;
    }
  }
  return diff;
}

namespace {

// Appends the report line of `entry`, with its line feed, to `out`.
void append_line(std::string& out, const DiffEntry& entry, bool redact) {
  if (const auto* added = std::get_if<Added>(&entry)) {
    out.append("+ ").append(added->key);
    if (!redact) out.append("=").append(added->value);
  } else if (const auto* removed = std::get_if<Removed>(&entry)) {
    out.append("- ").append(removed->key);
    if (!redact) out.append("=").append(removed->value);
  } else {
    const auto& changed = std::get<Changed>(entry);
    out.append("~ ").append(changed.key);
    if (!redact) {
      out.append(": ").append(changed.old_value).append(" \u2192 ").append(changed.new_value);
    }
  }
  out.push_back('\n');
}

std::string footer(std::size_t count) {
  std::string text = "\n";
  return text.append(std::to_string(count)).append(" difference(s) found\n");
}

}  // namespace

std::string render_diff(const std::vector<DiffEntry>& diff, bool redact) {
  if (diff.empty()) return "Files are identical\n";
  std::string out;
  for (const DiffEntry& entry : diff) append_line(out, entry, redact);
  return out.append(footer(diff.size()));
}

std::expected<bool, AppError> run_diff(const std::string& file1, const std::string& file2,
                                       bool redact, StdStream& out) {
  // The second file is opened only once the first has parsed.
  auto first = parse_env_file(file1, EnvViews::ValuesOnly);
  if (!first) return std::unexpected(DiffError{DiffParseFailed{std::move(first.error())}});
  auto second = parse_env_file(file2, EnvViews::ValuesOnly);
  if (!second) return std::unexpected(DiffError{DiffParseFailed{std::move(second.error())}});
  const std::vector<DiffEntry> diff = compute_diff(*first, *second);
  if (diff.empty()) {
    out.write("Files are identical\n");
    return true;
  }
  // A long report goes out through the stream's buffer line by line rather
  // than being built whole beside the two files.
  std::string line;
  for (const DiffEntry& entry : diff) {
    line.clear();
    append_line(line, entry, redact);
    out.write(line);
  }
  out.write(footer(diff.size()));
  return true;
}

}  // namespace varsmith
