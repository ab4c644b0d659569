// The command definition of varsmith and its parser: subcommands, arguments,
// help and version texts, and argument errors with their tips.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "cli/term.h"

namespace varsmith {

struct Check {
  std::string schema;
  std::string envfile;
};
struct Diff {
  std::string file1;
  std::string file2;
  bool redact = false;
};
struct Format {
  std::string file;
  bool in_place = false;
};
/// The chosen subcommand with its argument values. Paths are the raw bytes the
/// operating system delivered.
using CliCommand = std::variant<Check, Diff, Format>;

/// A complete, valid command line.
struct Cli {
  CliCommand command;
};

/// What the parser prints itself (help, version, an argument error) and the
/// status the run then ends with.
struct CliExit {
  StyledText text;
  bool to_stderr = false;
  int status = 0;
};

/// Parses the process arguments; `args[0]` is the program's own path.
std::variant<Cli, CliExit> parse_cli(const std::vector<std::string>& args);

}  // namespace varsmith
