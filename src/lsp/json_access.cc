/*
 * Follows a path of object keys with member and builds typed reads on it. string_at and int_at
 * check the JSON type, and uint_at narrows int_at to the 32-bit unsigned range. uinteger_field
 * adds a message that tells a missing member from a wrong one.
 */
#include "json_access.h"

#include <limits>

namespace varsmith::lsp {

const Json* member(const Json& value, std::initializer_list<std::string_view> path) {
  const Json* at = &value;
  for (const std::string_view key : path) {
    if (!at->is_object()) return nullptr;
    const auto found = at->find(std::string(key));
    if (found == at->end()) return nullptr;
    at = &*found;
  }
  return at;
}

std::optional<std::string_view> string_at(const Json& value,
                                          std::initializer_list<std::string_view> path) {
  const Json* at = member(value, path);
  if (at == nullptr || !at->is_string()) return std::nullopt;
  return std::string_view(at->get_ref<const std::string&>());
}

std::optional<std::int64_t> int_at(const Json& value,
                                   std::initializer_list<std::string_view> path) {
  const Json* at = member(value, path);
  if (at == nullptr) return std::nullopt;
  // A stored unsigned number above the int64 maximum, such as 2^63, is refused rather than wrapped
  // to a negative value.
  if (at->is_number_unsigned()) {
    const auto number = at->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
  }
  if (at->is_number_integer()) return at->get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::uint32_t> uint_at(const Json& value,
                                     std::initializer_list<std::string_view> path) {
  const auto number = int_at(value, path);
  // Both -1 and 4294967296 fail here, so the cast below never truncates.
  if (!number || *number < 0 || *number > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*number);
}

std::expected<std::uint32_t, std::string> uinteger_field(
    const Json& value, std::initializer_list<std::string_view> path, std::string_view name) {
  // The member is looked up on its own first, so an absent field gets "is missing" and a present
  // one that uint_at rejects gets the range message.
  const Json* at = member(value, path);
  if (at == nullptr) return std::unexpected(std::string(name) + " is missing");
  if (const auto number = uint_at(value, path)) return *number;
  return std::unexpected(std::string(name) + " is not an integer from 0 to 4294967295");
}

std::string dump(const Json& value) {
  // An indent of -1 writes one line with no added whitespace, and ensure_ascii false leaves
  // non-ASCII characters unescaped.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace varsmith::lsp
