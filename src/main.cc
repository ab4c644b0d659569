// The entry point: parse the command line, run one subcommand, and turn its
// outcome into the exit status and, for a failure, one line on stderr.
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "check.h"
#include "cli.h"
#include "diff.h"
#include "format.h"
#include "io.h"
#include "term.h"

namespace {

using namespace varsmith;

constexpr int kExitFailedWrite = 101;

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

// Flushes both streams; a failed write ends the run with 101 after saying so
// on stderr where that still works.
int finish(int status) {
  StdStream* streams[] = {&std_out(), &std_err()};
  for (StdStream* stream : streams) {
    if (stream->flush()) continue;
    std::string line = std::string("failed printing to ") + stream->name() + ": " +
                       message(*stream->error()) + "\n";
    (void)write_all(STDERR_FILENO, line);
    return kExitFailedWrite;
  }
  return status;
}

int print_cli_exit(const CliExit& exit) {
  StdStream& stream = exit.to_stderr ? std_err() : std_out();
  bool colour = colour_enabled(colour_env_from_process(), ::isatty(stream.fd()) == 1);
  stream.write(render(exit.text, colour));
  return finish(exit.status);
}

std::expected<bool, AppError> dispatch(const CliCommand& command) {
  return std::visit(
      Overloaded{
          [](const Check& c) { return run_check(c.schema, c.envfile, std_out()); },
          [](const Diff& c) { return run_diff(c.file1, c.file2, c.redact, std_out()); },
          [](const Format& c) { return run_format(c.file, c.in_place, std_out()); },
      },
      command);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe must surface as a failed write (status 101), not a signal.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> args(argv, argv + argc);
  auto parsed = parse_cli(args);
  if (const auto* exit = std::get_if<CliExit>(&parsed)) return print_cli_exit(*exit);

  auto outcome = dispatch(std::get<Cli>(parsed).command);
  if (!outcome) {
    std_err().write("error: " + message(outcome.error()) + "\n");
    return finish(2);
  }
  return finish(*outcome ? 0 : 1);
}
