// The command-line parser on any argument list: the input split at NUL bytes,
// the first piece as the program's path. Every outcome is a command line or a
// text with a status of 0 (on stdout) or 2 (on stderr).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "cli/cli.h"
#include "cli/term.h"
#include "property.h"

using namespace varsmith;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  for (;;) {
    std::size_t end = input.find('\0');
    args.emplace_back(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  auto parsed = parse_cli(args);
  if (const auto* exit = std::get_if<CliExit>(&parsed)) {
    FUZZ_REQUIRE(exit->status == (exit->to_stderr ? 2 : 0));
    std::string plain = render(exit->text, false);
    std::string coloured = render(exit->text, true);
    FUZZ_REQUIRE(!plain.empty() && plain.back() == '\n');
    FUZZ_REQUIRE(coloured.size() >= plain.size());
    return 0;
  }
  // A command line that comes back holds only non-empty paths the user typed.
  auto typed = [&](const std::string& path) {
    if (path.empty()) return false;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == path) return true;
    }
    return false;
  };
  std::visit(
      [&](const auto& command) {
        using Kind = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<Kind, Check>) {
          FUZZ_REQUIRE(typed(command.schema) && typed(command.envfile));
        } else if constexpr (std::is_same_v<Kind, Diff>) {
          FUZZ_REQUIRE(typed(command.file1) && typed(command.file2));
        } else {
          FUZZ_REQUIRE(typed(command.file));
        }
      },
      std::get<Cli>(parsed).command);
  return 0;
}
