// The failure vocabulary: I/O, YAML, env-parse and application errors, each
// with the exact message a user sees after "error: ". Plain values: an
// operating-system error carries the system's own description with its code.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace varsmith {

/// An I/O failure: an operating-system error code or one of a few fixed causes.
struct IoError {
  enum class Kind {
    Os,              // `code` holds the errno value (on Windows, the system's error code)
    InvalidUtf8,     // the content read was not valid UTF-8
    WriteZero,       // a write accepted no bytes
    NotRegularFile,  // a rewrite in place was asked of a pipe, device or socket
    Replaced,        // the path no longer names the file that was read
    Changed,         // the file that was read changed before it was written
  };
  Kind kind = Kind::Os;
  int code = 0;
  /// For Os, the system's description of `code`, without trailing whitespace.
  std::string description;

  static IoError os(int code, std::string description) {
    return {Kind::Os, code, std::move(description)};
  }
  static IoError invalid_utf8() { return {Kind::InvalidUtf8, 0, {}}; }
  static IoError write_zero() { return {Kind::WriteZero, 0, {}}; }
  static IoError of(Kind kind) { return {kind, 0, {}}; }
};

/// A schema YAML failure, already composed as the text that follows
/// "failed to parse schema YAML: ".
struct YamlError {
  std::string text;
};

struct ReadFailed {
  IoError io_error;
};
struct InvalidLine {
  std::uint64_t line = 0;
  std::string content;
};
/// Why an env file could not be parsed.
using EnvParseError = std::variant<ReadFailed, InvalidLine>;

struct SchemaReadFailed {
  IoError io_error;
};
struct SchemaParseFailed {
  YamlError yaml_error;
};
struct InvalidSchemaType {
  std::string type_name;
  std::string key;
};
struct CheckEnvFileFailed {
  EnvParseError parse_error;
};
using CheckError =
    std::variant<SchemaReadFailed, SchemaParseFailed, InvalidSchemaType, CheckEnvFileFailed>;

struct DiffParseFailed {
  EnvParseError parse_error;
};
using DiffError = std::variant<DiffParseFailed>;

struct FormatParseFailed {
  EnvParseError parse_error;
};
struct WriteFailed {
  IoError io_error;
};
/// A failed write whose undoing failed too: the file may hold neither text,
/// and `backup` names the complete copy of its old content.
struct RestoreFailed {
  IoError write_error;
  IoError restore_error;
  std::string backup;
};
/// The file holds its new content, but the copy of its old content that the
/// rewrite kept meanwhile could not be removed.
struct BackupNotRemoved {
  IoError io_error;
  std::string backup;
};
using FormatError = std::variant<FormatParseFailed, WriteFailed, RestoreFailed, BackupNotRemoved>;

/// A failure that an operation hands back to the entry point.
using AppError = std::variant<CheckError, DiffError, FormatError>;

/// The description, " (os error N)", or the fixed text of the kind.
std::string message(const IoError& error);
std::string message(const EnvParseError& error);
std::string message(const AppError& error);

}  // namespace varsmith
