/*
 * Builds JSON-RPC 2.0 responses, errors, notifications and requests. find_id recovers an id from
 * raw bytes that may not parse as JSON: it scans for an "id" key and reads a plain string or
 * integer after it.
 */
#include "rpc.h"

namespace varsmith::lsp {
namespace {

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && blank(text[at])) ++at;
  return at;
}

std::optional<Json> id_value(std::string_view text, std::size_t at) {
  if (at >= text.size()) return std::nullopt;
  if (text[at] == '"') {
    // A backslash before the closing quote means an escaped id, which is refused rather than
    // decoded.
    const std::size_t close = text.find_first_of("\"\\", at + 1);
    if (close == std::string_view::npos || text[close] != '"') return std::nullopt;
    const std::string_view id = text.substr(at + 1, close - at - 1);
    // Only a string the JSON library would take back as it is.
    for (const char c : id) {
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    }
    // Parsing with exceptions off gives a discarded value, not a throw, for text the library
    // rejects.
    Json value = Json::parse("\"" + std::string(id) + "\"", nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  }
  std::size_t end = at;
  if (end < text.size() && text[end] == '-') ++end;
  const std::size_t digits = end;
  while (end < text.size() && end - digits < 18 && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == digits) return std::nullopt;
  // A nineteenth digit, a fraction or an exponent gives nothing rather than a truncated number.
  if (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.' ||
                            text[end] == 'e' || text[end] == 'E')) {
    return std::nullopt;
  }
  return Json(std::stoll(std::string(text.substr(at, end - at))));
}

}  // namespace

Json response(const Json& id, Json result) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

Json error_response(const Json& id, const RpcError& error) {
  return Json{{"jsonrpc", "2.0"},
              {"id", id},
              {"error", {{"code", static_cast<int>(error.code)}, {"message", error.message}}}};
}

Json notification(std::string_view method, Json params) {
  return Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

Json request(const Json& id, std::string_view method, Json params) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

std::optional<Json> find_id(std::string_view bytes) {
  constexpr std::string_view kName = "\"id\"";
  // Each occurrence is tried in turn; one without a following colon, such as "id" used as a value,
  // is skipped.
  for (std::size_t at = bytes.find(kName); at != std::string_view::npos;
       at = bytes.find(kName, at + 1)) {
    std::size_t value = skip_blanks(bytes, at + kName.size());
    if (value >= bytes.size() || bytes[value] != ':') continue;
    if (auto id = id_value(bytes, skip_blanks(bytes, value + 1))) return id;
  }
  return std::nullopt;
}

}  // namespace varsmith::lsp
