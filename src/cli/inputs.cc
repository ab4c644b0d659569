#include "cli/inputs.h"

#include <utility>

#include "os/files.h"

namespace varsmith {

std::expected<EnvFile, EnvParseError> parse_env_file(const std::string& path) {
  auto content = read_file(path);
  if (!content) return std::unexpected(ReadFailed{std::move(content.error())});
  return parse_env_text(std::move(*content));
}

std::expected<Schema, AppError> load_schema(const std::string& path) {
  auto content = read_file(path);
  if (!content) return std::unexpected(CheckError{SchemaReadFailed{std::move(content.error())}});
  return load_schema_text(*content);
}

}  // namespace varsmith
