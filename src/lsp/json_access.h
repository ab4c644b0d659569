// Reading untrusted JSON without exceptions: every accessor checks the type
// and says "absent" rather than throwing, so a malformed message can never
// leave the dispatch.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace varsmith::lsp {

using Json = nlohmann::json;

/// The member reached by following `path` through nested objects, or null.
const Json* member(const Json& value, std::initializer_list<std::string_view> path);

/// The string at `path`, or nothing when it is absent or not a string.
std::optional<std::string_view> string_at(const Json& value,
                                          std::initializer_list<std::string_view> path);

/// The integer at `path`, or nothing when it is absent or not an integer.
std::optional<std::int64_t> int_at(const Json& value, std::initializer_list<std::string_view> path);

/// The non-negative integer at `path` that fits 32 bits (LSP's uinteger).
std::optional<std::uint32_t> uint_at(const Json& value,
                                     std::initializer_list<std::string_view> path);

/// The non-negative integer at `path` that fits 32 bits, or why not, naming
/// the field as `name`: "NAME is missing", or that it is of the wrong type.
std::expected<std::uint32_t, std::string> uinteger_field(
    const Json& value, std::initializer_list<std::string_view> path, std::string_view name);

/// The JSON text of `value`; invalid UTF-8 in strings is replaced, never thrown.
std::string dump(const Json& value);

}  // namespace varsmith::lsp
