// Placeholder parser: the three subcommands with their positionals only.
#include "cli.h"

namespace varsmith {

// Every rejection yields this one fixed message with true and 2, whichever word was at fault, so a
// wrong command, a missing path and an extra path all read the same.
std::variant<Cli, CliExit> parse_cli(const std::vector<std::string>& args) {
  auto usage_error = [] { return CliExit{{{Style::Plain, "error: bad usage\n"}}, true, 2}; };
  if (args.size() < 2) return usage_error();
  const std::string& command = args[1];
  std::vector<std::string> positionals;
  bool flag = false;
  // --redact and --in-place are accepted anywhere after the command and set one shared flag
  // whatever the subcommand; any other word, even one starting with '-', counts as a positional.
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--redact" || args[i] == "--in-place") {
      flag = true;
    } else {
      positionals.push_back(args[i]);
    }
  }
  // The positional count must match exactly (two for check and diff, one for format), and the
  // shared flag reaches both diff and format, so `diff a b --in-place` also sets diff's flag.
  if (command == "check" && positionals.size() == 2) return Cli{Check{positionals[0], positionals[1]}};
  if (command == "diff" && positionals.size() == 2)
    return Cli{Diff{positionals[0], positionals[1], flag}};
  if (command == "format" && positionals.size() == 1) return Cli{Format{positionals[0], flag}};
  return usage_error();
}

}  // namespace varsmith
