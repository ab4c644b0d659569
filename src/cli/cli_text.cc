/*
 * Renders every text the parser prints from a CommandDef (usage lines, help screens, version
 * lines, error messages and tips), all as StyledText. A local Writer appends spans and merges
 * neighbours of one style, so callers can chain add calls freely. Help is built in two steps:
 * sections() turns the command into entries carrying their name-column width, then the short or
 * long writer lays them out. argument_error wraps any message and tips with the usage line and a
 * closing hint. The message and tip builders only compose fragments and mark the styles of the
 * words they quote.
 */
#include "cli/cli_text.h"

#include <algorithm>

#include "core/text.h"

namespace varsmith {
namespace {

// Builds styled text, joining neighbouring spans of one style.
class Writer {
 public:
  Writer& add(std::string_view text, Style style = Style::Plain) {
    // Empty text is dropped so it neither adds an empty span nor splits two spans of one style
    // around it.
    if (text.empty()) return *this;
    // Merging depends on the style alone: add("a").add("b") gives one Plain span "ab".
    if (!spans_.empty() && spans_.back().style == style) {
      spans_.back().text.append(text);
    } else {
      spans_.push_back({style, std::string(text)});
    }
    return *this;
  }
  // Spans are re-added one by one, so the first span of `text` may merge into the last span
  // already written.
  Writer& add(const StyledText& text) {
    for (const Span& span : text) add(span.text, span.style);
    return *this;
  }
  Writer& spaces(std::size_t count) { return add(std::string(count, ' ')); }
  // Call this last in a chain: after the move the Writer's spans are unspecified.
  StyledText take() { return std::move(spans_); }

 private:
  StyledText spans_;
};

// One line of a help section: the name column and the help text.
struct Entry {
  StyledText name;
  std::size_t width;  // of the name column, in characters
  std::string_view help;
};

struct Section {
  std::string_view heading;
  std::vector<Entry> entries;
};

// Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", two bytes, counts as 1.
// This count is the width used to align the help columns.
std::size_t char_count(std::string_view text) {
  return std::count_if(text.begin(), text.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// The width is summed over all spans, so "-h, --help", built from three spans, gives 10.
Entry entry(StyledText name, std::string_view help) {
  std::size_t width = 0;
  for (const Span& span : name) width += char_count(span.text);
  return {std::move(name), width, help};
}

// short_form has no terminating NUL, so the view is built with an explicit length of 2. For
// kHelpFlag the name becomes "-h, --help".
Entry builtin_entry(const BuiltinFlag& flag, std::string_view help) {
  const char short_form[] = {'-', flag.short_name};
  return entry(Writer()
                   .add(std::string_view(short_form, 2), Style::Literal)
                   .add(", ")
                   .add(long_flag(flag.long_name), Style::Literal)
                   .take(),
               help);
}

// A command without a long description has only one help form, so its help line does not point to
// another form.
std::string_view help_flag_help(const CommandDef& command, bool long_form) {
  if (command.long_about.empty()) return kHelpHelp;
  return long_form ? kHelpHelpLong : kHelpHelpShort;
}

// Subcommands go under Commands, positionals under Arguments and flags under Options, in table
// order, with the built-in flags last. Own flags are indented by 4 so that their "--" lines up
// with the one after "-h, ".
std::vector<Section> sections(const CommandDef& command, bool long_form) {
  Section commands{"Commands:", {}};
  for (const CommandDef& sub : command.subcommands) {
    commands.entries.push_back(entry(Writer().add(sub.name, Style::Literal).take(), sub.about));
  }
  Section arguments{"Arguments:", {}};
  Section options{"Options:", {}};
  for (const ArgDef& arg : command.args) {
    if (arg.kind == ArgKind::Positional) {
      arguments.entries.push_back(entry(Writer().add(value_placeholder(arg)).take(), arg.help));
    } else {
      options.entries.push_back(
          entry(Writer().spaces(4).add(long_flag(arg.name), Style::Literal).take(), arg.help));
    }
  }
  if (command.builtin_flags) {
    options.entries.push_back(builtin_entry(kHelpFlag, help_flag_help(command, long_form)));
    options.entries.push_back(builtin_entry(kVersionFlag, kVersionHelp));
  }
  std::vector<Section> out;
  // Sections left empty are dropped; the root, for example, shows Commands and Options but no
  // Arguments.
  for (Section* section : {&commands, &arguments, &options}) {
    if (!section->entries.empty()) out.push_back(std::move(*section));
  }
  return out;
}

// Each name is padded to the widest plus two spaces: widths 5 and 6 get 3 and 2 spaces. No width
// exceeds `widest`, so the subtraction cannot wrap.
void write_short_entries(Writer& out, const std::vector<Entry>& entries) {
  std::size_t widest = 0;
  for (const Entry& e : entries) widest = std::max(widest, e.width);
  for (const Entry& e : entries) {
    out.spaces(2).add(e.name).spaces(widest - e.width + 2).add(e.help).add("\n");
  }
}

// The long layout puts each help text on its own line indented by 10 and separates entries with a
// blank line, so it needs no column width.
void write_long_entries(Writer& out, const std::vector<Entry>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out.add("\n");
    out.spaces(2).add(entries[i].name).add("\n").spaces(10).add(entries[i].help).add("\n");
  }
}

// Only the command's own Flag arguments count, not the built-in -h/-V, so of the defined commands
// only diff and format show [OPTIONS].
bool has_own_flags(const CommandDef& command) {
  return std::any_of(command.args.begin(), command.args.end(),
                     [](const ArgDef& arg) { return arg.kind == ArgKind::Flag; });
}

// A quoted list of names for a tip, each in the suggestion style.
void write_quoted_names(Writer& out, std::span<const std::string_view> names) {
  // The names are joined with ", " and have no final "and", as in 'check', 'diff'.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out.add(", ");
    out.add("'").add(names[i], Style::Good).add("'");
  }
}

}  // namespace

std::string long_flag(std::string_view long_name) {
  return std::string("--").append(long_name);
}

// Required positionals use angle brackets and optional ones square brackets; the help command's
// optional repeated COMMAND becomes "[COMMAND]...".
std::string value_placeholder(const ArgDef& positional) {
  std::string out = positional.required ? "<" : "[";
  out.append(positional.name).append(positional.required ? ">" : "]");
  if (positional.repeated) out.append("...");
  return out;
}

// The program name comes from the context rather than from command.name, and only a subcommand
// appends its own name to it.
StyledText usage_line(const CommandContext& context) {
  const CommandDef& command = *context.command;
  std::string name(context.program);
  if (context.parent) name.append(" ").append(command.name);
  Writer out;
  out.add(name, Style::Literal);
  if (has_own_flags(command)) out.add(" [OPTIONS]");
  for (const ArgDef& arg : command.args) {
    if (arg.kind == ArgKind::Positional) out.add(" ").add(value_placeholder(arg));
  }
  if (!command.subcommands.empty()) out.add(" <COMMAND>");
  return out.take();
}

StyledText help_screen(const CommandContext& context, bool long_requested) {
  const CommandDef& command = *context.command;
  // Asking for long help on a command without long_about falls back to the whole short layout, not
  // just the short description.
  const bool long_form = long_requested && !command.long_about.empty();
  Writer out;
  out.add(long_form ? command.long_about : command.about).add("\n\n");
  out.add("Usage:", Style::Heading).add(" ").add(usage_line(context)).add("\n");
  for (const Section& section : sections(command, long_form)) {
    out.add("\n").add(section.heading, Style::Heading).add("\n");
    if (long_form) {
      write_long_entries(out, section.entries);
    } else {
      write_short_entries(out, section.entries);
    }
  }
  return out.take();
}

// The root prints its own name; a subcommand prints its parent's name, a hyphen and its name, e.g.
// "varsmith-diff", then the version.
StyledText version_text(const CommandContext& context) {
  std::string line;
  if (context.parent) line.append(context.parent->name).append("-");
  line.append(context.command->name).append(" ").append(kVersion).append("\n");
  return {{Style::Plain, std::move(line)}};
}

StyledText argument_error(const CommandContext& context, const StyledText& message,
                          std::span<const StyledText> tips) {
  Writer out;
  // The message is followed by a blank line. The extra line feed after the tips is added only when
  // there are tips, so exactly one blank line always precedes the usage line.
  out.add("error:", Style::Error).add(" ").add(message).add("\n\n");
  for (const StyledText& tip : tips)
    out.spaces(2).add("tip:", Style::Good).add(" ").add(tip).add("\n");
  if (!tips.empty()) out.add("\n");
  out.add("Usage:", Style::Heading).add(" ").add(usage_line(context)).add("\n\n");
  out.add("For more information, try '").add("--help", Style::Literal).add("'.\n");
  return out.take();
}

// Words from the command line may be any bytes, so they pass through to_utf8_lossy; names taken
// from the definition, as in repeated_flag_message, are added as they are.
StyledText unrecognized_subcommand_message(std::string_view word) {
  return Writer()
      .add("unrecognized subcommand '")
      .add(to_utf8_lossy(word), Style::Invalid)
      .add("'")
      .take();
}

// Each missing argument goes on its own indented line, which is why a message given to
// argument_error may hold line feeds.
StyledText missing_arguments_message(std::span<const ArgDef* const> missing) {
  Writer out;
  out.add("the following required arguments were not provided:");
  for (const ArgDef* arg : missing) out.add("\n  ").add(value_placeholder(*arg), Style::Good);
  return out.take();
}

StyledText unexpected_argument_message(std::string_view word) {
  return Writer()
      .add("unexpected argument '")
      .add(to_utf8_lossy(word), Style::Invalid)
      .add("' found")
      .take();
}

StyledText repeated_flag_message(std::string_view flag) {
  return Writer()
      .add("the argument '")
      .add(flag, Style::Literal)
      .add("' cannot be used multiple times")
      .take();
}

StyledText unexpected_value_message(std::string_view flag, std::string_view value) {
  return Writer()
      .add("unexpected value '")
      .add(to_utf8_lossy(value), Style::Invalid)
      .add("' for '")
      .add(flag, Style::Literal)
      .add("' found; no more were expected")
      .take();
}

StyledText empty_value_message(const ArgDef& positional) {
  return Writer()
      .add("a value is required for '")
      .add(value_placeholder(positional), Style::Literal)
      .add("' but none was supplied")
      .take();
}

// Only exactly one name gets the singular wording; kind "subcommand" with two names gives "some
// similar subcommands exist: 'x', 'y'".
StyledText similar_names_tip(std::string_view kind, std::span<const std::string_view> names) {
  Writer out;
  if (names.size() == 1) {
    out.add("a similar ").add(kind).add(" exists: ");
  } else {
    out.add("some similar ").add(kind).add("s exist: ");
  }
  write_quoted_names(out, names);
  return out.take();
}

StyledText subcommand_flag_tip(std::string_view subcommand, std::string_view flag) {
  std::string suggestion(subcommand);
  suggestion.append(" ").append(flag);
  return Writer().add("'").add(suggestion, Style::Good).add("' exists").take();
}

// The word is converted once and used twice: quoted on its own and inside the suggested "-- word".
StyledText separator_tip(std::string_view word) {
  std::string text = to_utf8_lossy(word);
  return Writer()
      .add("to pass '")
      .add(text, Style::Invalid)
      .add("' as a value, use '")
      .add("-- " + text, Style::Good)
      .add("'")
      .take();
}

StyledText remove_separator_tip(std::string_view subcommand) {
  return Writer()
      .add("subcommand '")
      .add(subcommand, Style::Good)
      .add("' exists; to use it, remove the '")
      .add("--", Style::Literal)
      .add("' before it")
      .take();
}

}  // namespace varsmith
