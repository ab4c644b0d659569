// JSON text written directly, for the one message that can be large: the
// diagnostics of a big file are thousands of small objects, which a DOM
// builds and serialises many times slower than appending their text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varsmith::lsp {

/// Appends `text` as a JSON string; bytes that are not UTF-8 become U+FFFD.
void append_json_string(std::string& out, std::string_view text);

/// The same without the quotes, for a string written in several pieces.
void append_json_string_content(std::string& out, std::string_view text);

void append_json_number(std::string& out, std::int64_t number);

}  // namespace varsmith::lsp
