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

std::vector<DiffEntry> compute_diff(const EnvValues& first, const EnvValues& second) {
  std::vector<DiffEntry> diff;
  // Room for the most there can be: a vector that grew by doubling would
  // briefly hold a large list twice, and room never written costs nothing.
  diff.reserve(first.size() + second.size());
  for_each_difference(first, second, [&](const DiffEntry& entry) { diff.push_back(entry); });
  return diff;
}

std::vector<DiffEntry> compute_diff(const EnvFile& first, const EnvFile& second) {
  return compute_diff(first.values, second.values);
}

namespace {

// Hands the pieces of the report line of `entry`, with its line feed, to `put`.
template <class Put>
void put_line(const DiffEntry& entry, bool redact, Put&& put) {
  if (const auto* added = std::get_if<Added>(&entry)) {
    put("+ ");
    put(added->key);
    if (!redact) {
      put("=");
      put(added->value);
    }
  } else if (const auto* removed = std::get_if<Removed>(&entry)) {
    put("- ");
    put(removed->key);
    if (!redact) {
      put("=");
      put(removed->value);
    }
  } else {
    const auto& changed = std::get<Changed>(entry);
    put("~ ");
    put(changed.key);
    if (!redact) {
      put(": ");
      put(changed.old_value);
      put(" \u2192 ");
      put(changed.new_value);
    }
  }
  put("\n");
}

std::string footer(std::size_t count) {
  std::string text = "\n";
  return text.append(std::to_string(count)).append(" difference(s) found\n");
}

}  // namespace

std::string render_diff(const std::vector<DiffEntry>& diff, bool redact) {
  if (diff.empty()) return "Files are identical\n";
  const std::string end = footer(diff.size());
  // Measured first, so that a large report is made in one allocation.
  std::size_t size = end.size();
  for (const DiffEntry& entry : diff) {
    put_line(entry, redact, [&](std::string_view piece) { size += piece.size(); });
  }
  std::string out;
  out.reserve(size);
  for (const DiffEntry& entry : diff) {
    put_line(entry, redact, [&](std::string_view piece) { out.append(piece); });
  }
  return out.append(end);
}

}  // namespace varsmith
