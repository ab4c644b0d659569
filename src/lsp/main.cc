// varsmith-lsp: the language server over standard input and output. Reads
// bytes as they come, hands each framed message to the dispatch, and writes
// what it answers; logs go to standard error.
#include <unistd.h>

#include <csignal>
#include <string>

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

}  // namespace

int main() {
#ifdef SIGPIPE
  // A client that goes away shows as a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  varsmith::lsp::ServerState state;
  varsmith::lsp::MessageReader reader;
  std::string chunk(64 * 1024, '\0');
  for (;;) {
    const auto got = varsmith::read_some(STDIN_FILENO, chunk.data(), chunk.size());
    if (!got || *got == 0) break;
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
  }
  if (const auto rest = reader.finish()) {
    Outbox out;
    varsmith::lsp::handle_malformed(*rest, out);
    (void)deliver(out);
  }
  // The input ended without "exit": the client is gone.
  return 1;
}
