// The language server's reader and dispatch on any bytes, as they would come
// on standard input: split into reads of a size the input picks, every frame
// handled until "exit". Nothing may throw or crash, and everything written
// back must be a JSON-RPC message that survives a round trip.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framing.h"
#include "json_access.h"
#include "property.h"
#include "server.h"

using namespace varsmith::lsp;

namespace {

void check(const Outbox& out) {
  for (const std::string& text : out.messages) {
    const Json back = Json::parse(text, nullptr, false);
    FUZZ_REQUIRE(!back.is_discarded());
    FUZZ_REQUIRE(string_at(back, {"jsonrpc"}) == "2.0");
    FUZZ_REQUIRE(member(back, {"method"}) != nullptr || member(back, {"id"}) != nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 64;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  ServerState state;
  MessageReader reader;
  for (std::size_t at = 0; at < input.size(); at += step) {
    reader.feed(input.substr(at, step));
    while (auto frame = reader.next()) {
      Outbox out;
      const auto* body = std::get_if<Body>(&*frame);
      if (body != nullptr) {
        handle_body(state, body->text, out);
      } else {
        handle_malformed(std::get<Malformed>(*frame), out);
      }
      // Due diagnostics go out after a frame the input picks, as when the
      // entry point finds nothing more waiting.
      if (!body || (body->text.size() & 1) == 0) flush_pending(state, out);
      check(out);
      if (out.exit_status) {
        FUZZ_REQUIRE(*out.exit_status == 0 || *out.exit_status == 1);
        return 0;
      }
    }
  }
  if (const auto rest = reader.finish()) {
    Outbox out;
    handle_malformed(*rest, out);
    check(out);
  }
  return 0;
}
