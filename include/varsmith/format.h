// The formatter: upper-cased keys, trimmed values, pairs sorted by key with
// the comment and blank lines above them.
#pragma once

#include <string>

#include "varsmith/parser.h"

namespace varsmith {

/// The formatted text of an env file's lines; empty when there are none.
std::string format_entries(const EnvEntries& entries);

}  // namespace varsmith
