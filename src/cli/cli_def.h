// The command definition of varsmith as data: the root command, its
// subcommands, their arguments and help texts, from which the parser and every
// help, usage, version and error text are derived.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"

namespace varsmith {

enum class ArgKind {
  Positional,  // a value taken by position; `name` is its value name
  Flag,        // a long boolean flag without short form; `name` is its long name
};

struct ArgDef {
  std::string_view id;  // the field of CliCommand the value goes to
  ArgKind kind;
  std::string_view name;
  std::string_view help;
  bool required = true;   // positionals only
  bool repeated = false;  // positionals only: takes every remaining value
};

/// A built-in flag of a command: its short letter and long name.
struct BuiltinFlag {
  char short_name;
  std::string_view long_name;
};

inline constexpr BuiltinFlag kHelpFlag{'h', "help"};
inline constexpr BuiltinFlag kVersionFlag{'V', "version"};

/// The values a command line gave a command, by the index of their argument
/// in the command's `args`: a positional's text (empty when not given), and
/// whether the positional or flag was given.
struct ParsedArgs {
  std::vector<std::string> text;
  std::vector<bool> present;
};

struct CommandDef;

/// The subcommands of a command: a view of a table of them. Not a std::span,
/// whose range constructors some standard libraries (libc++ 16) check against
/// the element type while CommandDef, which holds one, is still incomplete.
class CommandList {
 public:
  constexpr CommandList() = default;
  template <std::size_t N>
  constexpr CommandList(const CommandDef (&table)[N]) : first_(table), count_(N) {}
  constexpr const CommandDef* begin() const { return first_; }
  constexpr const CommandDef* end() const;
  constexpr bool empty() const { return count_ == 0; }

 private:
  const CommandDef* first_ = nullptr;
  std::size_t count_ = 0;
};

struct CommandDef {
  std::string_view name;
  std::string_view about;       // the short description
  std::string_view long_about;  // empty when there is none
  std::span<const ArgDef> args;
  // Turns the values of `args` into the command to run, moving the texts out;
  // every subcommand but the help command has one.
  CliCommand (*build)(ParsedArgs& values) = nullptr;
  CommandList subcommands = {};
  bool builtin_flags = true;     // -h/--help and -V/--version
  bool is_help_command = false;  // takes subcommand names and shows their help
};

constexpr const CommandDef* CommandList::end() const {
  return first_ + count_;
}

/// The root command `varsmith` with `check`, `diff`, `format` and `help`.
const CommandDef& root_command();

/// The version every command reports.
extern const std::string_view kVersion;

/// The help texts of the built-in flags.
inline constexpr std::string_view kVersionHelp = "Print version";
inline constexpr std::string_view kHelpHelp = "Print help";
inline constexpr std::string_view kHelpHelpShort = "Print help (see more with '--help')";
inline constexpr std::string_view kHelpHelpLong = "Print help (see a summary with '-h')";

/// The subcommand of `command` called `name`, if any; names are never abbreviated.
const CommandDef* find_subcommand(const CommandDef& command, std::string_view name);

}  // namespace varsmith
