/*
 * Decides whether styled text gets ANSI sequences, and renders the spans either way.
 * colour_env_from_process gathers the variables, colour_enabled applies its rules in a fixed order
 * where the first match wins, and render wraps each styled span in its opening sequence and a
 * reset.
 */
#include "cli/term.h"

#include <cstdlib>

namespace varsmith {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// A variable set to the empty string counts as unset for NO_COLOR and CLICOLOR_FORCE.
bool set_and_not_empty(const std::optional<std::string>& value) {
  return value.has_value() && !value->empty();
}

// The opening sequence of each style; every styled span ends with SGR 0.
std::string_view opening(Style style) {
  switch (style) {
    case Style::Plain:
      return "";
    case Style::Heading:
      return "\x1b[1m\x1b[4m";
    case Style::Error:
      return "\x1b[1m\x1b[31m";
    case Style::Literal:
      return "\x1b[1m";
    case Style::Good:
      return "\x1b[32m";
    case Style::Invalid:
      return "\x1b[1m\x1b[33m";
  }
  return "";
}

}  // namespace

ColourEnv colour_env_from_process() {
  return {variable("NO_COLOR"), variable("CLICOLOR_FORCE"), variable("CLICOLOR"), variable("TERM"),
          variable("CI")};
}

bool colour_enabled(const ColourEnv& env, bool is_terminal) {
  if (set_and_not_empty(env.no_color)) return false;
  if (set_and_not_empty(env.clicolor_force)) return true;
  if (env.clicolor == "0") return false;
  if (!is_terminal) return false;
  // Example: on a terminal with TERM=dumb, colour is off unless CLICOLOR or CI is set, even to the
  // empty string.
  if (!env.term || *env.term != "dumb") return true;
  return env.clicolor.has_value() || env.ci.has_value();
}

std::string render(const StyledText& text, bool colour) {
  std::string out;
  for (const Span& span : text) {
    std::string_view open = colour ? opening(span.style) : "";
    // A plain or empty span is copied without sequences, so no bare open and reset pair is
    // written.
    if (open.empty() || span.text.empty()) {
      out.append(span.text);
      continue;
    }
    out.append(open).append(span.text).append("\x1b[0m");
  }
  return out;
}

}  // namespace varsmith
