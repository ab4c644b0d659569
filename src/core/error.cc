#include "varsmith/error.h"

namespace varsmith {
namespace {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// Spelled out for compilers that do not deduce an aggregate's template
// arguments from its initialisers (clang before 17).
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace

std::string message(const IoError& error) {
  switch (error.kind) {
    case IoError::Kind::InvalidUtf8:
      return "stream did not contain valid UTF-8";
    case IoError::Kind::WriteZero:
      return "failed to write whole buffer";
    case IoError::Kind::NotRegularFile:
      return "not a regular file, so it cannot be rewritten in place";
    case IoError::Kind::Replaced:
      return "the file was replaced or removed after it was read; nothing was written";
    case IoError::Kind::Changed:
      return "the file changed after it was read; nothing was written";
    case IoError::Kind::Os:
      break;
  }
  return error.description + " (os error " + std::to_string(error.code) + ")";
}

std::string message(const EnvParseError& error) {
  return std::visit(
      Overloaded{
          [](const ReadFailed& e) { return "failed to read file: " + message(e.io_error); },
          [](const InvalidLine& e) {
            return "invalid line format at line " + std::to_string(e.line) + ": " + e.content;
          },
      },
      error);
}

std::string message(const AppError& error) {
  auto check = Overloaded{
      [](const SchemaReadFailed& e) {
        return "failed to read schema file: " + message(e.io_error);
      },
      [](const SchemaParseFailed& e) {
        return "failed to parse schema YAML: " + e.yaml_error.text;
      },
      [](const InvalidSchemaType& e) {
        return "invalid type '" + e.type_name + "' for key '" + e.key +
               "' (expected: string, int, bool)";
      },
      [](const CheckEnvFileFailed& e) { return "env file error: " + message(e.parse_error); },
  };
  auto diff = Overloaded{
      [](const DiffParseFailed& e) {
        return "failed to parse env file: " + message(e.parse_error);
      },
  };
  auto format = Overloaded{
      [](const FormatParseFailed& e) {
        return "failed to parse env file: " + message(e.parse_error);
      },
      [](const WriteFailed& e) { return "failed to write file: " + message(e.io_error); },
      [](const RestoreFailed& e) {
        return "failed to restore file after a failed write (" + message(e.write_error) +
               "): " + message(e.restore_error) + "; its old content is kept in " + e.backup;
      },
      [](const BackupNotRemoved& e) {
        return "file rewritten, but the copy of its old content could not be removed (" +
               message(e.io_error) + "): " + e.backup;
      },
  };
  return std::visit(Overloaded{
                        [&](const CheckError& e) { return std::visit(check, e); },
                        [&](const DiffError& e) { return std::visit(diff, e); },
                        [&](const FormatError& e) { return std::visit(format, e); },
                    },
                    error);
}

}  // namespace varsmith
