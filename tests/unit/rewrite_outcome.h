// A file read for its rewrite and written over, with the outcome as the text
// a user would see: the rewrite tests of the POSIX and the Windows half both
// state their expectations this way.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <variant>

#include "os/file_replace.h"
#include "cli/app_error.h"

namespace varsmith {

/// Reads `file` and writes `content` over it, `between` run in between. A
/// failed read reads "reading: " and its message; a failed rewrite, the line
/// `format --in-place` prints after "error: ".
inline std::expected<void, std::string> rewrite(const std::string& file, const std::string& content,
                                                const std::function<void()>& between = {}) {
  auto read = read_for_rewrite(file);
  if (!read) return std::unexpected("reading: " + message(read.error()));
  if (between) between();
  auto replaced = replace_file(file, read->identity, read->text, content);
  if (replaced) return {};
  return std::unexpected(std::visit([](const auto& e) { return message(AppError{FormatError{e}}); },
                                    replaced.error()));
}

/// "succeeded", or the failure's text.
inline std::string message_of(const std::expected<void, std::string>& outcome) {
  return outcome ? "succeeded" : outcome.error();
}

}  // namespace varsmith
