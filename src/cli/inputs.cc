/*
 * Reads the files the subcommands name and hands their contents to the env parser or the schema
 * loader, mapping each failure into the caller's error type. The two env-file forms share one
 * template that differs only in the parse function passed in. Schema loading is written out
 * separately because its errors are wrapped in CheckError.
 */
#include "cli/inputs.h"

#include <utility>

#include "os/files.h"

namespace varsmith {

namespace {

// The file at `path` read whole and handed to `parse`, one of the parser's forms.
template <class Parsed>
std::expected<Parsed, EnvFileError> read_and_parse(
    const std::string& path, std::expected<Parsed, EnvParseError> (*parse)(std::string)) {
  auto content = read_file(path);
  if (!content) return std::unexpected(ReadFailed{std::move(content.error())});
  // The content is moved into `parse`, so the file's text is not kept here after parsing.
  auto env = parse(std::move(*content));
  if (!env) return std::unexpected(std::move(env.error()));
  return env;
}

}  // namespace

std::expected<EnvLines, EnvFileError> parse_env_file_lines(const std::string& path) {
  return read_and_parse(path, parse_env_lines);
}

std::expected<EnvKeyValues, EnvFileError> parse_env_file_values(const std::string& path) {
  return read_and_parse(path, parse_env_values);
}

std::expected<Schema, AppError> load_schema(const std::string& path) {
  auto content = read_file(path);
  if (!content) return std::unexpected(CheckError{SchemaReadFailed{std::move(content.error())}});
  auto schema = load_schema_text(*content);
  if (!schema) return std::unexpected(CheckError{std::move(schema.error())});
  return schema;
}

}  // namespace varsmith
