// The formatter: upper-cased keys, trimmed values, pairs sorted by key with
// the comment and blank lines above them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "varsmith/parser.h"

namespace varsmith {

/// The formatted text of an env file's lines; empty when there are none.
std::string format_entries(const EnvEntries& entries);

/// Where text goes as it is made, piece by piece.
using TextSink = std::function<void(std::string_view)>;

/// Hands the formatted text of `entries` to `sink` in pieces of at least
/// `piece` bytes (but the last) as it is made, none of them empty; joined,
/// they are format_entries(entries). A large file's formatted text is as large
/// as the file: this way it is never held whole.
void format_entries_to(const EnvEntries& entries, const TextSink& sink,
                       std::size_t piece = 64 * 1024);

}  // namespace varsmith
