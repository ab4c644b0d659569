// The entry point: parse the command line, run one subcommand, and turn its
// outcome into the exit status and, for a failure, one line on stderr.
#include <unistd.h>

#include <csignal>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/term.h"
#include "os/files.h"
#include "os/platform.h"
#include "os/std_stream.h"

namespace {

using namespace varsmith;

constexpr int kExitFailedWrite = 101;
constexpr int kExitFailure = 2;
constexpr std::string_view kOutOfMemory = "error: out of memory\n";

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// Spelled out for compilers that do not deduce an aggregate's template
// arguments from its initialisers (clang before 17).
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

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

int out_of_memory() {
  (void)write_all(STDERR_FILENO, kOutOfMemory);
  return kExitFailure;
}

int print_cli_exit(const CliExit& exit) {
  StdStream& stream = exit.to_stderr ? std_err() : std_out();
  bool colour = colour_enabled(colour_env_from_process(), is_terminal(stream.fd()));
  if (colour) prepare_for_colour(stream.fd());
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

int run(int argc, char** argv) {
  std::vector<std::string> args = process_arguments(argc, argv);
  auto parsed = parse_cli(args);
  if (const auto* exit = std::get_if<CliExit>(&parsed)) return print_cli_exit(*exit);

  auto outcome = dispatch(std::get<Cli>(parsed).command);
  if (!outcome) {
    std_err().write("error: " + message(outcome.error()) + "\n");
    return finish(kExitFailure);
  }
  return finish(*outcome ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe and a file-size limit must surface as failed writes (status
  // 101, or "File too large" for a file), not as signals that end the run
  // half-way through.
#ifdef SIGPIPE  // Windows has neither
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // Memory runs out as std::bad_alloc, or as std::length_error where a size
  // would pass the most a container can hold (a 32-bit address space is
  // smaller than many a file). Unwinding has closed and removed whatever the
  // run had made; what the streams still buffer is dropped.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  } catch (const std::length_error&) {
    return out_of_memory();
  }
}
