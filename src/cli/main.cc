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
#include "cli/terminal_text.h"
#include "core/overloaded.h"
#include "os/files.h"
#include "os/platform.h"
#include "os/std_stream.h"

namespace {

using namespace varsmith;

constexpr int kExitFailedWrite = 101;
constexpr int kExitFailure = 2;
constexpr std::string_view kOutOfMemory = "error: out of memory\n";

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

// Whether each standard stream is a terminal, asked once before any file is
// opened: there, control characters in what a file or the command line holds
// are shown escaped.
struct Terminals {
  bool out = false;
  bool err = false;
};

int print_cli_exit(const CliExit& exit, const Terminals& terminals) {
  StdStream& stream = exit.to_stderr ? std_err() : std_out();
  bool terminal = exit.to_stderr ? terminals.err : terminals.out;
  bool colour = colour_enabled(colour_env_from_process(), terminal);
  if (colour) prepare_for_colour(stream.fd());
  StyledText text = exit.text;
  // The words of the command line it quotes may be file names.
  if (terminal) {
    for (Span& span : text) span.text = escape_controls(span.text, LineFeeds::Kept);
  }
  stream.write(render(text, colour));
  return finish(exit.status);
}

std::expected<bool, AppError> dispatch(const CliCommand& command, bool terminal) {
  return std::visit(
      Overloaded{
          [&](const Check& c) { return run_check(c.schema, c.envfile, std_out(), terminal); },
          [&](const Diff& c) { return run_diff(c.file1, c.file2, c.redact, std_out(), terminal); },
          [&](const Format& c) { return run_format(c.file, c.in_place, std_out(), terminal); },
      },
      command);
}

int run(int argc, char** argv) {
  const Terminals terminals{is_terminal(std_out().fd()), is_terminal(std_err().fd())};
  std::vector<std::string> args = process_arguments(argc, argv);
  auto parsed = parse_cli(args);
  if (const auto* exit = std::get_if<CliExit>(&parsed)) return print_cli_exit(*exit, terminals);

  auto outcome = dispatch(std::get<Cli>(parsed).command, terminals.out);
  if (!outcome) {
    // A message is one line; what it quotes of a file (a line, a key, the
    // name of a kept copy) must not make it two on a terminal.
    std::string text = message(outcome.error());
    if (terminals.err) text = escape_controls(text, LineFeeds::Escaped);
    std_err().write("error: " + text + "\n");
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
