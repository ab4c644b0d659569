/*
 * Parses both env files, then writes the merge-ordered differences between their values to the
 * output, escaped where it is a terminal. A parse failure of either file is returned as a
 * DiffError.
 */
#include <utility>

#include "cli/commands.h"
#include "cli/inputs.h"
#include "cli/terminal_text.h"
#include "varsmith/diff.h"

namespace varsmith {

std::expected<bool, AppError> run_diff(const std::string& file1, const std::string& file2,
                                       bool redact, StdStream& out, bool terminal) {
  // The second file is opened only once the first has parsed.
  auto first = parse_env_file_values(file1);
  if (!first) return std::unexpected(DiffError{DiffParseFailed{std::move(first.error())}});
  auto second = parse_env_file_values(file2);
  if (!second) return std::unexpected(DiffError{DiffParseFailed{std::move(second.error())}});
  write_shown(out, terminal, render_diff(compute_diff(first->values, second->values), redact));
  // True even when the files differ: only a parse failure fails the command.
  return true;
}

}  // namespace varsmith
