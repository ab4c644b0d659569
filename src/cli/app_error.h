// The command line's failures: what each subcommand hands back to the entry
// point, built from the core's and the OS layer's own, and the exact message
// a user sees after "error: ".
#pragma once

#include <variant>

#include "os/file_replace.h"
#include "os/os_error.h"
#include "varsmith/error.h"

namespace varsmith {

/// An env file that could not be read.
struct ReadFailed {
  IoError io_error;
};
/// Why an env file named on the command line yields no values.
using EnvFileError = std::variant<ReadFailed, EnvParseError>;

/// A schema file that could not be read.
struct SchemaReadFailed {
  IoError io_error;
};
struct CheckEnvFileFailed {
  EnvFileError parse_error;
};
using CheckError = std::variant<SchemaReadFailed, SchemaError, CheckEnvFileFailed>;

struct DiffParseFailed {
  EnvFileError parse_error;
};
using DiffError = std::variant<DiffParseFailed>;

struct FormatParseFailed {
  EnvFileError parse_error;
};
using FormatError = std::variant<FormatParseFailed, WriteFailed, RestoreFailed, BackupNotRemoved>;

/// A failure that a subcommand hands back to the entry point.
using AppError = std::variant<CheckError, DiffError, FormatError>;

/// "failed to read file: " and the reason, or the line that does not parse.
std::string message(const EnvFileError& error);
std::string message(const AppError& error);

}  // namespace varsmith
