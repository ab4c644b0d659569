// The `check` subcommand: validation of an env file against a schema and the
// report of missing keys, invalid values and extra keys.
#pragma once

#include <expected>
#include <string>

#include "error.h"
#include "io.h"

namespace varsmith {

/// The `check` subcommand: loads the schema, then parses the env file, prints
/// the report on `out` and returns whether the check passed.
std::expected<bool, AppError> run_check(const std::string& schema, const std::string& envfile,
                                        StdStream& out);

}  // namespace varsmith
