// The command-line parser's own texts, rendered from the command definition:
// help screens, usage lines, version lines and argument errors with tips.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_def.h"
#include "cli/term.h"

namespace varsmith {

/// A command as the user reached it: the command itself, the command it is a
/// subcommand of (nullptr for the root), and the program name in usage lines.
struct CommandContext {
  const CommandDef* command;
  const CommandDef* parent;
  std::string_view program;
};

/// The usage line: the program and subcommand name, then "[OPTIONS]" and the
/// placeholders of the positional arguments and subcommands.
StyledText usage_line(const CommandContext& context);

/// The short help, or the long one when it was asked for and the command has a
/// long description.
StyledText help_screen(const CommandContext& context, bool long_requested);

/// The display name of the command, one space, the version and a line feed.
StyledText version_text(const CommandContext& context);

/// The whole text of an argument error: the message, the tips, the usage line
/// of the command and the closing hint. `message` may hold line feeds.
StyledText argument_error(const CommandContext& context, const StyledText& message,
                          std::span<const StyledText> tips);

// Messages of argument errors. Words are shown as text even when they are not
// valid UTF-8.
StyledText unrecognized_subcommand_message(std::string_view word);
StyledText missing_arguments_message(std::span<const ArgDef* const> missing);
StyledText unexpected_argument_message(std::string_view word);
StyledText repeated_flag_message(std::string_view flag);
StyledText unexpected_value_message(std::string_view flag, std::string_view value);
StyledText empty_value_message(const ArgDef& positional);

// Tips.
/// "a similar <kind> exists: 'x'", or for several names
/// "some similar <kind>s exist: 'x', 'y'".
StyledText similar_names_tip(std::string_view kind, std::span<const std::string_view> names);
/// "'<subcommand> <flag>' exists".
StyledText subcommand_flag_tip(std::string_view subcommand, std::string_view flag);
/// "to pass '<word>' as a value, use '-- <word>'".
StyledText separator_tip(std::string_view word);
/// "subcommand '<name>' exists; to use it, remove the '--' before it".
StyledText remove_separator_tip(std::string_view subcommand);

/// A flag's long form: "--" and its long name.
std::string long_flag(std::string_view long_name);

/// The positional's name as shown: "<NAME>", or "[NAME]..." when optional and repeated.
std::string value_placeholder(const ArgDef& positional);

}  // namespace varsmith
