// The formatter: upper-cased keys, trimmed values, pairs sorted by key with
// their comments, printed or written back over the file.
#pragma once

#include <expected>
#include <string>

#include "error.h"
#include "io.h"
#include "parser.h"

namespace varsmith {

/// The formatted text of an env file's lines; empty when there are none.
std::string format_entries(const EnvEntries& entries);

/// The `format` subcommand: prints the formatted text on `out`, or with
/// `in_place` writes it over the file and prints "Formatted: " and the path.
std::expected<bool, AppError> run_format(const std::string& file, bool in_place, StdStream& out);

}  // namespace varsmith
