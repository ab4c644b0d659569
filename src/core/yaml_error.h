// The texts of schema YAML failures: libyaml's syntax errors with their
// locations, structural errors, unknown anchors and a second document.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "varsmith/error.h"

namespace varsmith {

/// A position in the schema text, every field counted from 0.
struct YamlMark {
  std::size_t index = 0;
  std::size_t line = 0;
  std::size_t column = 0;
};

/// What libyaml reports when it stops: a problem with its byte offset and
/// mark, and possibly the construct it was reading (context) with its mark.
/// Where libyaml gave no problem text, the name of the stage that stopped
/// ("scanner error", ...) stands in for it.
struct YamlSyntaxError {
  std::optional<std::string_view> problem;
  std::size_t problem_offset = 0;
  YamlMark problem_mark;
  std::optional<std::string_view> context;
  YamlMark context_mark;
  std::string_view stage = "YAML error";
};

/// The problem, " at line L column C" (or " at position N" for a mark at the
/// very start with a non-zero offset), then ", " and the context with its own
/// location when that tells something new.
YamlError syntax_error(const YamlSyntaxError& error);

/// "PATH: invalid type: FOUND, expected EXPECTED at line L column C"; the path
/// and the location are left out when absent or at the very start.
YamlError structural_error(std::optional<std::string_view> path, std::string_view found,
                           std::string_view expected, YamlMark at);

/// "unknown anchor", located at the alias unless it stands at the very start.
YamlError unknown_anchor(YamlMark at);

/// The failure for anything after the first document but the end of the stream.
YamlError more_than_one_document();

}  // namespace varsmith
