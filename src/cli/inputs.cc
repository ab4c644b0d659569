#include "cli/inputs.h"

#include <utility>

#include "os/files.h"

namespace varsmith {

std::expected<EnvFile, EnvFileError> parse_env_file(const std::string& path) {
  auto content = read_file(path);
  if (!content) return std::unexpected(ReadFailed{std::move(content.error())});
  auto env = parse_env_text(std::move(*content));
  if (!env) return std::unexpected(std::move(env.error()));
  return env;
}

std::expected<Schema, AppError> load_schema(const std::string& path) {
  auto content = read_file(path);
  if (!content) return std::unexpected(CheckError{SchemaReadFailed{std::move(content.error())}});
  auto schema = load_schema_text(*content);
  if (!schema) return std::unexpected(CheckError{std::move(schema.error())});
  return schema;
}

}  // namespace varsmith
