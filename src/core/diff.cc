#include "varsmith/diff.h"

namespace varsmith {

namespace {

// Calls `emit` with each difference from `a` to `b`, in key order. Both lists
// are in key order, so one merge walk yields the differences already sorted.
template <class Emit>
void for_each_difference(const EnvValues& a, const EnvValues& b, Emit&& emit) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // One comparison of the keys: each is a cache miss, far from the last.
    const int order = a[i].key.compare(b[j].key);
    if (order < 0) {
      emit(Removed{a[i].key, a[i].value});
      ++i;
    } else if (order > 0) {
      emit(Added{b[j].key, b[j].value});
      ++j;
    } else {
      if (a[i].value != b[j].value) emit(Changed{a[i].key, a[i].value, b[j].value});
      ++i;
      ++j;
    }
  }
  for (; i < a.size(); ++i) emit(Removed{a[i].key, a[i].value});
  for (; j < b.size(); ++j) emit(Added{b[j].key, b[j].value});
}

}  // namespace

std::vector<DiffEntry> compute_diff(const EnvFile& first, const EnvFile& second) {
  std::vector<DiffEntry> diff;
  for_each_difference(first.values, second.values,
                      [&](const DiffEntry& entry) { diff.push_back(entry); });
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

}  // namespace varsmith
