// JSON-RPC 2.0 messages: responses, error responses, notifications and
// requests as the server sends them, the error codes it uses, and digging an
// id out of bytes that are not valid JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json_access.h"

namespace varsmith::lsp {

enum class ErrorCode {
  ParseError = -32700,
  InvalidRequest = -32600,
  MethodNotFound = -32601,
  InvalidParams = -32602,
  ServerNotInitialized = -32002,
  RequestFailed = -32803,
};

struct RpcError {
  ErrorCode code;
  std::string message;
};

Json response(const Json& id, Json result);
Json error_response(const Json& id, const RpcError& error);
Json notification(std::string_view method, Json params);
Json request(const Json& id, std::string_view method, Json params);

/// The value of the first "id" member in `bytes`, a number or a string
/// without escapes, when something that looks like one is there.
std::optional<Json> find_id(std::string_view bytes);

}  // namespace varsmith::lsp
