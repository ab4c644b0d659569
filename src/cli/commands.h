// The three subcommands as the entry point calls them: each reads its files,
// prints its report on `out` and returns whether it passed, or the failure
// for the entry point to print. None prints a failure or ends the process.
// Where `out` is a terminal (`terminal`), control characters in the names,
// keys and values it shows are escaped; anywhere else every byte is kept.
#pragma once

#include <expected>
#include <string>

#include "cli/app_error.h"
#include "os/std_stream.h"

namespace varsmith {

/// `check`: loads the schema, then parses the env file, prints the report and
/// returns whether the check passed.
std::expected<bool, AppError> run_check(const std::string& schema, const std::string& envfile,
                                        StdStream& out, bool terminal);

/// `diff`: parses both files (the second only if the first parsed) and prints
/// the report. Always true on success.
std::expected<bool, AppError> run_diff(const std::string& file1, const std::string& file2,
                                       bool redact, StdStream& out, bool terminal);

/// `format`: prints the formatted text, or with `in_place` writes it over the
/// file and prints "Formatted: " and the path. Always true on success.
std::expected<bool, AppError> run_format(const std::string& file, bool in_place, StdStream& out,
                                         bool terminal);

}  // namespace varsmith
