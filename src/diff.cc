#include "diff.h"

namespace varsmith {

std::vector<DiffEntry> compute_diff(const EnvFile& first, const EnvFile& second) {
  // Both maps are in key order, so one merge walk yields the list already sorted.
  std::vector<DiffEntry> diff;
  auto a = first.values.begin(), a_end = first.values.end();
  auto b = second.values.begin(), b_end = second.values.end();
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
  return diff;
}

std::string render_diff(const std::vector<DiffEntry>& diff, bool redact) {
  if (diff.empty()) return "Files are identical\n";
  std::string out;
  for (const DiffEntry& entry : diff) {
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
  out.append("\n").append(std::to_string(diff.size())).append(" difference(s) found\n");
  return out;
}

std::expected<bool, AppError> run_diff(const std::string& file1, const std::string& file2,
                                       bool redact, StdStream& out) {
  auto first = parse_env_file(file1, EnvViews::ValuesOnly);
  if (!first) return std::unexpected(DiffError{DiffParseFailed{std::move(first.error())}});
  auto second = parse_env_file(file2, EnvViews::ValuesOnly);
  if (!second) return std::unexpected(DiffError{DiffParseFailed{std::move(second.error())}});
  out.write(render_diff(compute_diff(*first, *second), redact));
  return true;
}

}  // namespace varsmith
