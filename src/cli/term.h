// Styled text for the command-line parser's own output, and the rules that
// decide whether a stream shows the styles as ANSI sequences or not at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varsmith {

enum class Style {
  Plain,
  Heading,  // bold, underlined: section headings and "Usage:"
  Error,    // bold red: the word "error:"
  Literal,  // bold: names and flags the user can type
  Good,     // green: "tip:", suggestions, missing arguments
  Invalid,  // bold yellow: the offending word or value
};

struct Span {
  Style style = Style::Plain;
  std::string text;
};

using StyledText = std::vector<Span>;

/// The colour variables of the environment, unset ones as nullopt.
struct ColourEnv {
  std::optional<std::string> no_color = std::nullopt;
  std::optional<std::string> clicolor_force = std::nullopt;
  std::optional<std::string> clicolor = std::nullopt;
  std::optional<std::string> term = std::nullopt;
  std::optional<std::string> ci = std::nullopt;
};

/// Reads NO_COLOR, CLICOLOR_FORCE, CLICOLOR, TERM and CI from the process.
ColourEnv colour_env_from_process();

/// Whether a stream shows colour, by the first rule that applies.
bool colour_enabled(const ColourEnv& env, bool is_terminal);

/// The text with ANSI SGR sequences around every styled span, or plain.
std::string render(const StyledText& text, bool colour);

}  // namespace varsmith
