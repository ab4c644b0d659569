// Reading the files a subcommand names: an env file parsed whole, a schema
// loaded whole. The only places where the subcommands' files are read.
#pragma once

#include <expected>
#include <string>

#include "cli/app_error.h"
#include "varsmith/parser.h"
#include "varsmith/schema.h"

namespace varsmith {

/// Reads the file at `path` whole and parses it, keeping only its lines (for
/// `format`); an unreadable file fails with ReadFailed.
std::expected<EnvLines, EnvFileError> parse_env_file_lines(const std::string& path);

/// As parse_env_file_lines, keeping only the values (for `diff` and `check`).
std::expected<EnvKeyValues, EnvFileError> parse_env_file_values(const std::string& path);

/// Reads the file at `path` whole and loads it; an unreadable file fails
/// with SchemaReadFailed.
std::expected<Schema, AppError> load_schema(const std::string& path);

}  // namespace varsmith
