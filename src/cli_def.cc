/*
 * Defines the command tree as constexpr tables. Each subcommand has a name, a summary, a longer
 * help text and its arguments, and the root lists the subcommands. root_command hands out the
 * root, and find_subcommand looks up a subcommand by name.
 */
#include "cli_def.h"

namespace varsmith {
namespace {

constexpr ArgDef kCheckArgs[] = {
    {"schema", ArgKind::Positional, "SCHEMA", "Path to the YAML schema file"},
    {"envfile", ArgKind::Positional, "ENVFILE", "Path to the .env file to validate"},
};

constexpr ArgDef kDiffArgs[] = {
    {"file1", ArgKind::Positional, "FILE1", "Path to the first .env file"},
    {"file2", ArgKind::Positional, "FILE2", "Path to the second .env file"},
    {"redact", ArgKind::Flag, "redact", "Hide values in output (show only key names)"},
};

constexpr ArgDef kFormatArgs[] = {
    {"file", ArgKind::Positional, "FILE", "Path to the .env file to format"},
    {"in_place", ArgKind::Flag, "in-place",
     "Modify the file in place instead of printing to stdout"},
};

// Unlike every other argument here, this one sets the two trailing boolean fields.
constexpr ArgDef kHelpArgs[] = {
    {"subcommand", ArgKind::Positional, "COMMAND", "Print help for the subcommand(s)", false, true},
};

// find_subcommand walks this array front to back and returns the first entry whose name matches.
constexpr CommandDef kSubcommands[] = {
    {
        "check",
        "Validate a .env file against a YAML schema",
        "Validate a .env file against a YAML schema\n\n"
        "The schema file defines expected keys and their types. Supported types: string, int, "
        "bool",
        kCheckArgs,
        {},
    },
    {
        "diff",
        "Show semantic differences between two .env files",
        "Show semantic differences between two .env files\n\n"
        "Output shows added (+), removed (-), and changed (~) keys. Results are sorted "
        "alphabetically by key name.",
        kDiffArgs,
        {},
    },
    {
        "format",
        "Normalize and format a .env file",
        "Normalize and format a .env file\n\n"
        "Applies consistent formatting: trims whitespace, uppercases keys, normalizes to "
        "KEY=VALUE format, and sorts alphabetically. Comments are preserved.",
        kFormatArgs,
        {},
    },
    {
        "help",
        "Print this message or the help of the given subcommand(s)",
        "",
        kHelpArgs,
        {},
        false,
        true,
    },
};

// The root has no long help text and no arguments of its own, only the subcommands.
constexpr CommandDef kRoot{
    "varsmith", "Precise tools for .env files", "", {}, kSubcommands,
};

}  // namespace

// The reference is to a constexpr object with static storage, so it stays valid for the whole run.
const CommandDef& root_command() {
  return kRoot;
}

// Names are compared exactly, so a differently cased or abbreviated name finds nothing and yields
// nullptr. Only the direct subcommands of `command` are searched, not theirs.
const CommandDef* find_subcommand(const CommandDef& command, std::string_view name) {
  for (const CommandDef& sub : command.subcommands) {
    if (sub.name == name) return &sub;
  }
  return nullptr;
}

}  // namespace varsmith
