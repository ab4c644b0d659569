/*
 * Turns a subcommand's failure into the text a user sees after "error: " by visiting nested
 * variants: an AppError first selects the subcommand's own error list, then each alternative puts
 * its prefix before the message of the core or OS error it wraps. A UTF-8 failure, from an env
 * file or a schema, is worded as a failure to read that file, using the shared kNotUtf8 text,
 * instead of the core's own wording. Every other core error falls through to the core's message.
 */
#include "cli/app_error.h"

#include "core/overloaded.h"

namespace varsmith {
namespace {

// Text that is not UTF-8 is shown as a failure to read the file it came from.
constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

}  // namespace

std::string message(const EnvFileError& error) {
  return std::visit(
      Overloaded{
          [](const ReadFailed& e) { return "failed to read file: " + message(e.io_error); },
          [](const EnvParseError& e) {
            if (std::holds_alternative<InvalidUtf8>(e)) {
              // The std::string on the left is needed: two C strings cannot be joined with +, and
              // both returns of this lambda must deduce std::string.
              return std::string("failed to read file: ") + kNotUtf8;
            }
            return message(e);
          },
      },
      error);
}

std::string message(const AppError& error) {
  auto check = Overloaded{
      [](const SchemaReadFailed& e) {
        return "failed to read schema file: " + message(e.io_error);
      },
      [](const SchemaError& e) {
        // As with env files, the core's "schema is not valid UTF-8" is replaced, so only
        // SchemaParseFailed and InvalidSchemaType reach the core's message.
        if (std::holds_alternative<InvalidUtf8>(e)) {
          return std::string("failed to read schema file: ") + kNotUtf8;
        }
        return message(e);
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
        // Names both failures and where the old content now lies, so the user can find it after
        // the file was left broken.
        return "failed to restore file after a failed write (" + message(e.write_error) +
               "): " + message(e.restore_error) + "; its old content is kept in " + e.backup;
      },
      [](const BackupNotRemoved& e) {
        return "file rewritten, but the copy of its old content could not be removed (" +
               message(e.io_error) + "): " + e.backup;
      },
  };
  // Each visitor set covers only its own subcommand's alternatives; the outer visit picks which
  // set applies.
  return std::visit(Overloaded{
                        [&](const CheckError& e) { return std::visit(check, e); },
                        [&](const DiffError& e) { return std::visit(diff, e); },
                        [&](const FormatError& e) { return std::visit(format, e); },
                    },
                    error);
}

}  // namespace varsmith
