// Formatting as text edits: the one edit that turns a document into the
// formatter's output, covering only the lines that differ.
#pragma once

#include <expected>
#include <string>

#include "json_access.h"
#include "positions.h"

namespace varsmith::lsp {

/// The TextEdit array (empty when already formatted), or the message of the
/// parse failure that keeps the document from being formatted.
std::expected<Json, std::string> format_edits(const LineTable& lines, Encoding encoding);

}  // namespace varsmith::lsp
