// varsmith-lsp: the language server over standard input and output. Reads
// bytes as they come, hands each framed message to the dispatch, and writes
// what it answers; logs go to standard error.
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <string_view>

#include "framing.h"
#include "os/files.h"
#include "server.h"

namespace {

using varsmith::lsp::Outbox;

// False once standard output cannot take the messages any more.
bool deliver(const Outbox& out) {
  for (const std::string& line : out.logs) {
    (void)varsmith::write_all(STDERR_FILENO, "varsmith-lsp: " + line + "\n");
  }
  for (const std::string& message : out.messages) {
    // The header on its own spares a copy of a large body.
    const std::string header = varsmith::lsp::header(message.size());
    if (!varsmith::write_all(STDOUT_FILENO, header) ||
        !varsmith::write_all(STDOUT_FILENO, message)) {
      return false;
    }
  }
  return true;
}

constexpr std::string_view kUsage = "usage: varsmith-lsp [--stdio | --help | --version]";

// The command line: nothing, or "--stdio" as generic clients pass it, runs
// the server; --help and --version answer in one line. The status to end
// with at once, or nothing to go on and serve.
std::optional<int> answer_arguments(int argc, char** argv) {
  if (argc == 1) return std::nullopt;
  const std::string_view argument = argv[1];
  if (argc == 2 && argument == "--stdio") return std::nullopt;
  if (argc == 2 && argument == "--version") {
    return varsmith::write_all(STDOUT_FILENO, "varsmith-lsp " VARSMITH_VERSION "\n") ? 0 : 1;
  }
  if (argc == 2 && argument == "--help") {
    const std::string line = std::string(kUsage) +
                             ": the language server for env files, over standard input and output\n";
    return varsmith::write_all(STDOUT_FILENO, line) ? 0 : 1;
  }
  (void)varsmith::write_all(STDERR_FILENO, std::string(kUsage) + "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = answer_arguments(argc, argv)) return *status;
#ifdef SIGPIPE
  // A client that goes away shows as a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  varsmith::lsp::ServerState state;
  varsmith::lsp::MessageReader reader;
  std::string chunk(64 * 1024, '\0');
  for (;;) {
    const auto got = varsmith::read_some(STDIN_FILENO, chunk.data(), chunk.size());
    if (!got) {
      (void)varsmith::write_all(STDERR_FILENO, "varsmith-lsp: failed to read standard input: " +
                                                  varsmith::message(got.error()) + "\n");
      return 1;
    }
    if (*got == 0) break;
    reader.feed(std::string_view(chunk.data(), *got));
    while (auto frame = reader.next()) {
      Outbox out;
      if (const auto* body = std::get_if<varsmith::lsp::Body>(&*frame)) {
        varsmith::lsp::handle_body(state, body->text, out);
      } else {
        varsmith::lsp::handle_malformed(std::get<varsmith::lsp::Malformed>(*frame), out);
      }
      if (!deliver(out)) return 1;
      if (out.exit_status) return *out.exit_status;
    }
    // Diagnostics that changes left due go out once nothing more is waiting:
    // a run of changes is checked and published once, for its last version.
    if (!varsmith::input_waiting(STDIN_FILENO)) {
      Outbox out;
      varsmith::lsp::flush_pending(state, out);
      if (!deliver(out)) return 1;
    }
  }
  if (const auto rest = reader.finish()) {
    Outbox out;
    varsmith::lsp::handle_malformed(*rest, out);
    (void)deliver(out);
  }
  // The input ended without "exit": the client is gone.
  return 1;
}
