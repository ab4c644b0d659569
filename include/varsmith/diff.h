// The semantic diff: added, removed and changed keys of two env files, in key
// order, and the report that lists them.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "varsmith/parser.h"

namespace varsmith {

/// A key only the second file has, with its value there.
struct Added {
  std::string_view key;
  std::string_view value;
};
/// A key only the first file has, with its value there.
struct Removed {
  std::string_view key;
  std::string_view value;
};
/// A key of both files whose values differ.
struct Changed {
  std::string_view key;
  std::string_view old_value;
  std::string_view new_value;
};
/// One difference. Its views point into the two EnvFiles it was computed from.
using DiffEntry = std::variant<Added, Removed, Changed>;

/// The differences from `first` to `second`, in key order.
std::vector<DiffEntry> compute_diff(const EnvFile& first, const EnvFile& second);

/// The differences from the values `first` to the values `second`, in key
/// order; its views point into the files the values came from.
std::vector<DiffEntry> compute_diff(const EnvValues& first, const EnvValues& second);

/// The whole report: one line per difference, an empty line and the count, or
/// "Files are identical".
std::string render_diff(const std::vector<DiffEntry>& diff, bool redact);

}  // namespace varsmith
