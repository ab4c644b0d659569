// The command-line parser: walks the process arguments against the command
// definition and yields either a complete command line or the text to print.
#include "cli/cli.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <span>
#include <utility>

#include "cli/cli_def.h"
#include "cli/cli_text.h"
#include "cli/jaro.h"
#include "core/text.h"
#include "os/platform.h"

namespace varsmith {
namespace {

using Outcome = std::variant<Cli, CliExit>;
using Words = std::span<const std::string>;

// Names whose similarity to the typed word exceeds this are suggested.
constexpr double kSimilarEnough = 0.7;

// Answers with text that was asked for (help or version), carrying false and 0 where fail carries
// true and 2.
CliExit print(StyledText text) {
  return {std::move(text), false, 0};
}

// Wraps the message and any tips in the command's argument-error text; without tips the error
// shows none.
CliExit fail(const CommandContext& context, const StyledText& message,
             std::vector<StyledText> tips = {}) {
  return {argument_error(context, message, tips), true, 2};
}

// The root help as the answer to a command line that asks for nothing.
CliExit nothing_asked(const CommandContext& root) {
  // An empty command line, or a root line ending in a lone "--", gets the root's help, marked with
  // true and 2 like a failure rather than like print.
  return {help_screen(root, false), true, 2};
}

// A single "-" is not a flag and so is taken as a value, while "--" passes this test, so callers
// must check for the separator before calling it.
bool looks_like_flag(std::string_view word) {
  return word.size() > 1 && word[0] == '-';
}

/// The candidates similar to `word`, least similar first.
std::vector<std::string_view> similar_names(std::string_view word,
                                            std::span<const std::string_view> candidates) {
  // Only candidates scoring above kSimilarEnough (0.7) are kept; the stable ascending sort puts
  // the best match last, which is why callers take back(), and equal scores keep candidate order.
  std::vector<std::pair<double, std::string_view>> scored;
  for (std::string_view candidate : candidates) {
    double score = jaro_similarity(word, candidate);
    if (score > kSimilarEnough) scored.emplace_back(score, candidate);
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string_view> names;
  for (const auto& [score, name] : scored) names.push_back(name);
  return names;
}

// These long names, the command's flag args and then help and version when the command has
// built-in flags, are what an unknown "--word" is matched against.
std::vector<std::string_view> long_names(const CommandDef& command) {
  std::vector<std::string_view> names;
  for (const ArgDef& arg : command.args) {
    if (arg.kind == ArgKind::Flag) names.push_back(arg.name);
  }
  if (command.builtin_flags) {
    names.push_back(kHelpFlag.long_name);
    names.push_back(kVersionFlag.long_name);
  }
  return names;
}

std::vector<std::string_view> subcommand_names(const CommandDef& command) {
  std::vector<std::string_view> names;
  for (const CommandDef& sub : command.subcommands) names.push_back(sub.name);
  return names;
}

// At most one tip, listing every similar subcommand name at once.
std::vector<StyledText> subcommand_tips(const CommandDef& command, std::string_view word) {
  std::vector<std::string_view> names = similar_names(word, subcommand_names(command));
  if (names.empty()) return {};
  return {similar_names_tip("subcommand", names)};
}

// The first tip that applies to a word that no argument of the command takes.
std::vector<StyledText> unknown_flag_tips(const CommandDef& command, std::string_view word,
                                          Words later, bool positional_free) {
  if (word.starts_with("--")) {
    // For "--colr=red" the name is "colr"; with no '=', find gives npos, npos - 2 wraps to a huge
    // count, and substr takes the rest of the word.
    std::string_view name = word.substr(2, word.find('=') - 2);
    std::vector<std::string_view> own = similar_names(name, long_names(command));
    if (!own.empty()) {
      // Only the single best match among the command's own flags is offered.
      const std::string flag = long_flag(own.back());
      const std::string_view names[] = {flag};
      return {similar_names_tip("argument", names)};
    }
    // Otherwise the flag may belong to a subcommand named later on the line, e.g. a subcommand's
    // flag typed before that subcommand's name; the first later subcommand with a similar flag
    // wins.
    for (const std::string& later_word : later) {
      const CommandDef* sub = find_subcommand(command, later_word);
      if (!sub) continue;
      std::vector<std::string_view> theirs = similar_names(name, long_names(*sub));
      if (!theirs.empty()) return {subcommand_flag_tip(sub->name, long_flag(theirs.back()))};
    }
  }
  // With no similar name, a word such as "-x" in a place where a positional is still free gets the
  // separator tip, since it may be a value meant literally.
  if (positional_free) return {separator_tip(word)};
  return {};
}

/// Handles a word that begins with "-": a help or version request ends
/// parsing, a flag of the command is recorded (nullopt), anything else fails.
std::optional<CliExit> take_flag(const CommandContext& context, std::string_view word, Words later,
                                 ParsedArgs& values, bool positional_free) {
  const CommandDef& command = *context.command;
  // `name` is set only for a word starting with "--"; a short word like "-h" leaves it empty and
  // is matched by its second character alone.
  std::optional<std::string_view> name;
  std::optional<std::string_view> attached;
  if (word.starts_with("--")) {
    std::string_view body = word.substr(2);
    std::size_t equals = body.find('=');
    name = body.substr(0, equals);
    if (equals != std::string_view::npos) attached = body.substr(equals + 1);
  }
  // Help and version are recognised only on commands that enable built-in flags; a short form must
  // be exactly two characters, so "-hv" matches neither.
  auto is_builtin = [&](const BuiltinFlag& flag) {
    if (!command.builtin_flags) return false;
    if (name) return *name == flag.long_name;
    return word.size() == 2 && word[1] == flag.short_name;
  };
  // Flags take no values, so "--help=x" fails instead of the attached text being ignored.
  auto reject_attached = [&](std::string_view long_name) -> std::optional<CliExit> {
    if (!attached) return std::nullopt;
    return fail(context, unexpected_value_message(long_flag(long_name), *attached));
  };

  if (is_builtin(kHelpFlag)) {
    if (auto exit = reject_attached(kHelpFlag.long_name)) return exit;
    // Help ends parsing at once, before later words are read; help_screen learns whether the long
    // form was typed.
    return print(help_screen(context, name.has_value()));
  }
  if (is_builtin(kVersionFlag)) {
    if (auto exit = reject_attached(kVersionFlag.long_name)) return exit;
    return print(version_text(context));
  }
  if (name) {
    // values.present is indexed like command.args, so a repeated flag is caught by its own slot;
    // short forms of command flags leave `name` empty, skip this loop and fail below.
    for (std::size_t i = 0; i < command.args.size(); ++i) {
      const ArgDef& arg = command.args[i];
      if (arg.kind != ArgKind::Flag || arg.name != *name) continue;
      if (auto exit = reject_attached(arg.name)) return exit;
      if (values.present[i]) return fail(context, repeated_flag_message(long_flag(arg.name)));
      values.present[i] = true;
      return std::nullopt;
    }
  }
  return fail(context, unexpected_argument_message(word),
              unknown_flag_tips(command, word, later, positional_free));
}

// The command line of a subcommand whose values are all in.
Cli build_cli(const CommandDef& command, ParsedArgs values) {
  // Every slot of `values` lines up with command.args, and build turns them into the subcommand's
  // own Cli alternative.
  assert(command.build != nullptr && values.text.size() == command.args.size() &&
         values.present.size() == command.args.size());
  return Cli{command.build(values)};
}

Outcome parse_subcommand(const CommandContext& context, Words words) {
  const CommandDef& command = *context.command;
  // Indexes of the positional args in definition order; `filled` counts how many of them have
  // received a word.
  std::vector<std::size_t> positionals;
  for (std::size_t i = 0; i < command.args.size(); ++i) {
    if (command.args[i].kind == ArgKind::Positional) positionals.push_back(i);
  }
  // Both vectors are sized to command.args, as take_flag and build_cli require.
  ParsedArgs values{std::vector<std::string>(command.args.size()),
                    std::vector<bool>(command.args.size())};
  std::size_t filled = 0;
  bool only_values = false;  // after the separator "--"
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Only the first "--" is the separator; after it even "--" and "-x" are taken as values.
    if (!only_values && word == "--") {
      only_values = true;
      continue;
    }
    if (!only_values && looks_like_flag(word)) {
      // The separator tip is offered only while a positional slot remains to take the word.
      bool positional_free = filled < positionals.size();
      if (auto exit = take_flag(context, word, words.subspan(i + 1), values, positional_free)) {
        return *exit;
      }
      continue;
    }
    // A word beyond the last positional fails at once, so in "a b c --help" the help request is
    // never reached.
    if (filled == positionals.size()) return fail(context, unexpected_argument_message(word));
    const std::size_t index = positionals[filled];
    // An empty word is rejected as a value even after the separator.
    if (word.empty()) return fail(context, empty_value_message(command.args[index]));
    values.text[index] = word;
    values.present[index] = true;
    ++filled;
  }
  std::vector<const ArgDef*> missing;
  // Only unfilled positionals marked required are reported, all in one message; unfilled optional
  // ones stay false in values.present.
  for (std::size_t k = filled; k < positionals.size(); ++k) {
    const ArgDef& arg = command.args[positionals[k]];
    if (arg.required) missing.push_back(&arg);
  }
  if (!missing.empty()) return fail(context, missing_arguments_message(missing));
  return build_cli(command, std::move(values));
}

// The `help` subcommand: its words name a path of subcommands from the root.
CliExit help_of(const CommandContext& root, Words names) {
  // Each name steps one level down, keeping the level above as parent; an unknown name fails in
  // the context reached so far, with tips from that level's subcommands.
  CommandContext target = root;
  for (const std::string& name : names) {
    const CommandDef* sub = find_subcommand(*target.command, name);
    if (!sub) {
      return fail(target, unrecognized_subcommand_message(name),
                  subcommand_tips(*target.command, name));
    }
    target = {sub, target.command, root.program};
  }
  // help_screen gets true here, as it does for a long "--help".
  return print(help_screen(target, true));
}

Outcome parse_root(const CommandContext& root, Words words) {
  // Root flags are parsed against an empty ParsedArgs, with positional_free false, so no separator
  // tip is offered at the root.
  ParsedArgs no_values;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // At the root, "--" ends parsing because nothing after it can name a subcommand; if the next
    // word does name one, the tip suggests dropping the separator.
    if (word == "--") {
      // Every later word is a value, and the root takes none.
      if (i + 1 == words.size()) return nothing_asked(root);
      const std::string& value = words[i + 1];
      std::vector<StyledText> tips;
      if (find_subcommand(*root.command, value)) tips.push_back(remove_separator_tip(value));
      return fail(root, unexpected_argument_message(value), std::move(tips));
    }
    if (looks_like_flag(word)) {
      if (auto exit = take_flag(root, word, words.subspan(i + 1), no_values, false)) return *exit;
      continue;
    }
    const CommandDef* sub = find_subcommand(*root.command, word);
    if (!sub) {
      return fail(root, unrecognized_subcommand_message(word),
                  subcommand_tips(*root.command, word));
    }
    // The first word naming a subcommand hands every later word to it, while a help subcommand
    // reads them as a path of names instead.
    if (sub->is_help_command) return help_of(root, words.subspan(i + 1));
    return parse_subcommand({sub, root.command, root.program}, words.subspan(i + 1));
  }
  // Reached only when no word chose a subcommand and no flag ended parsing, as with no words at
  // all.
  return nothing_asked(root);
}

/// The last component of the program's path when it is text, else the root's name.
std::string program_name(const std::vector<std::string>& args, const CommandDef& root) {
  // With no arguments, even the program path is absent.
  if (args.empty()) return std::string(root.name);
  std::string_view path = args[0];
  // Trailing separators are dropped but one character is always kept: with '/' among
  // kPathSeparators, "bin/tool/" yields "tool", while "/" stays "/" and leaves an empty last
  // component.
  while (path.size() > 1 && kPathSeparators.find(path.back()) != std::string_view::npos) {
    path.remove_suffix(1);
  }
  std::size_t slash = path.find_last_of(kPathSeparators);
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // An empty component, "." and "..", or text that is not UTF-8 cannot serve as a program name, so
  // the root's name is used.
  if (last.empty() || last == "." || last == ".." || !is_valid_utf8(last)) {
    return std::string(root.name);
  }
  return std::string(last);
}

}  // namespace

std::variant<Cli, CliExit> parse_cli(const std::vector<std::string>& args) {
  const CommandDef& root = root_command();
  const std::string program = program_name(args, root);
  const CommandContext context{&root, nullptr, program};
  // args[0] is the program path and the rest are parsed; an empty args gives an empty span rather
  // than calling subspan(1) on nothing.
  Words words(args);
  return parse_root(context, words.empty() ? words : words.subspan(1));
}

}  // namespace varsmith
