// Completion: at the start of a line, the schema's keys that the file lacks;
// after "KEY=" for a boolean key, its two values. Written as JSON text, and
// at most kMaxCompletionItems of them.
#pragma once

#include <cstddef>
#include <string>

#include <varsmith/schema.h>
#include "positions.h"

namespace varsmith::lsp {

/// The most items one answer holds. Beyond it the answer is a CompletionList
/// with isIncomplete, holding the first keys that start with what was typed,
/// so that the client asks again as more is typed.
inline constexpr std::size_t kMaxCompletionItems = 1000;

/// The JSON text of the completion answer at `at`: a CompletionItem array,
/// or a CompletionList when items were left out; `schema` may be null.
std::string complete(const LineTable& lines, Encoding encoding, Position at, const Schema* schema);

}  // namespace varsmith::lsp
