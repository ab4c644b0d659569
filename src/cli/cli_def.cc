/*
 * Holds the command definition as constant tables: an argument table per subcommand, a build
 * function per subcommand that moves parsed values into its CliCommand alternative, and the root
 * command listing the subcommands. Each build function indexes ParsedArgs by an argument's
 * position in its table. arg_index finds that position at compile time, so reordering a table
 * keeps the builders in step. A static_assert checks that every subcommand but help has a build
 * function. root_command and find_subcommand are the lookups into these tables.
 */
#include "cli/cli_def.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace varsmith {
namespace {

// The index of the argument `id` in `args`. It is worked out while compiling,
// so an id that `args` lacks does not compile: the search would read past the
// end of the table, which no constant expression may.
consteval std::size_t arg_index(std::span<const ArgDef> args, std::string_view id) {
  // Returns the first entry whose id is equal, so a duplicated id would always resolve to the
  // earlier one.
  std::size_t i = 0;
  while (args[i].id != id) ++i;
  return i;
}

constexpr ArgDef kCheckArgs[] = {
    {"schema", ArgKind::Positional, "SCHEMA", "Path to the YAML schema file"},
    {"envfile", ArgKind::Positional, "ENVFILE", "Path to the .env file to validate"},
};

// The texts are moved out of `values`, so a ParsedArgs can feed a build function only once;
// afterwards those strings are valid but unspecified.
CliCommand build_check(ParsedArgs& values) {
  return Check{std::move(values.text[arg_index(kCheckArgs, "schema")]),
               std::move(values.text[arg_index(kCheckArgs, "envfile")])};
}

constexpr ArgDef kDiffArgs[] = {
    {"file1", ArgKind::Positional, "FILE1", "Path to the first .env file"},
    {"file2", ArgKind::Positional, "FILE2", "Path to the second .env file"},
    {"redact", ArgKind::Flag, "redact", "Hide values in output (show only key names)"},
};

CliCommand build_diff(ParsedArgs& values) {
  // A flag carries no value, so `redact` comes from `present` rather than `text`, at its index 2
  // in kDiffArgs.
  return Diff{std::move(values.text[arg_index(kDiffArgs, "file1")]),
              std::move(values.text[arg_index(kDiffArgs, "file2")]),
              values.present[arg_index(kDiffArgs, "redact")]};
}

constexpr ArgDef kFormatArgs[] = {
    {"file", ArgKind::Positional, "FILE", "Path to the .env file to format"},
    {"in_place", ArgKind::Flag, "in-place",
     "Modify the file in place instead of printing to stdout"},
};

CliCommand build_format(ParsedArgs& values) {
  return Format{std::move(values.text[arg_index(kFormatArgs, "file")]),
                values.present[arg_index(kFormatArgs, "in_place")]};
}

// The last two fields make COMMAND optional and repeated, so both `help` alone and `help check
// diff` fit.
constexpr ArgDef kHelpArgs[] = {
    {"subcommand", ArgKind::Positional, "COMMAND", "Print help for the subcommand(s)", false, true},
};

// The Commands section of the root's help lists these in table order, because sections() walks the
// table as it stands.
constexpr CommandDef kSubcommands[] = {
    {
        .name = "check",
        .about = "Validate a .env file against a YAML schema",
        .long_about = "Validate a .env file against a YAML schema\n\n"
                      "The schema file defines expected keys and their types. Supported types: "
                      "string, int, bool",
        .args = kCheckArgs,
        .build = build_check,
    },
    {
        .name = "diff",
        .about = "Show semantic differences between two .env files",
        .long_about = "Show semantic differences between two .env files\n\n"
                      "Output shows added (+), removed (-), and changed (~) keys. Results are "
                      "sorted alphabetically by key name.",
        .args = kDiffArgs,
        .build = build_diff,
    },
    {
        .name = "format",
        .about = "Normalize and format a .env file",
        .long_about = "Normalize and format a .env file\n\n"
                      "Applies consistent formatting: trims whitespace, uppercases keys, "
                      "normalizes to KEY=VALUE format, and sorts alphabetically. Comments are "
                      "preserved.",
        .args = kFormatArgs,
        .build = build_format,
    },
    {
        .name = "help",
        .about = "Print this message or the help of the given subcommand(s)",
        .long_about = "",
        .args = kHelpArgs,
        .builtin_flags = false,
        .is_help_command = true,
    },
};

// The check runs over the table while compiling, so a subcommand with neither a build function nor
// is_help_command stops the build.
static_assert(std::ranges::all_of(kSubcommands,
                                  [](const CommandDef& command) {
                                    return command.is_help_command || command.build != nullptr;
                                  }),
              "every subcommand but help turns its values into a CliCommand");

// The root keeps builtin_flags at its default, so its help lists -h and -V. Because `subcommands`
// is non-empty, its usage line ends in <COMMAND>.
constexpr CommandDef kRoot{
    .name = "varsmith",
    .about = "Precise tools for .env files",
    .long_about = "",
    .args = {},
    .subcommands = kSubcommands,
};

}  // namespace

const std::string_view kVersion = VARSMITH_VERSION;

// The reference is to a constant with static storage, so it stays valid for the whole run.
const CommandDef& root_command() {
  return kRoot;
}

// Names are compared whole and exactly, so a prefix such as "che" finds nothing. A found pointer
// points into the static table.
const CommandDef* find_subcommand(const CommandDef& command, std::string_view name) {
  for (const CommandDef& sub : command.subcommands) {
    if (sub.name == name) return &sub;
  }
  return nullptr;
}

}  // namespace varsmith
