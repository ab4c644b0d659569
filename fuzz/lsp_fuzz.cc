// The language server's reader and dispatch on any bytes, as they would come
// on standard input: split into reads of a size the input picks, every frame
// handled until "exit". Nothing may throw or crash, and everything written
// back must be a JSON-RPC message that survives a round trip.
// Inputs whose first byte has its high bit set are a settings glob, a path
// and a schema comment instead: the matcher must stay within its bound of
// work and agree with a plain recursive one on small inputs, and the server
// must take them in its settings and its documents.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <algorithm>
#include <vector>

#include "framing.h"
#include "glob.h"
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

// The plain matcher: recursion over the segments and, within one, over the
// characters. Exponential at worst, so only for short inputs.
std::size_t ref_set_end(std::string_view p, std::size_t at) {
  std::size_t i = at + 1;
  if (i < p.size() && (p[i] == '!' || p[i] == '^')) ++i;
  if (i < p.size() && p[i] == ']') ++i;
  return p.find(']', i);
}

bool ref_in_set(std::string_view set, char c) {
  bool negated = !set.empty() && (set[0] == '!' || set[0] == '^');
  if (negated) set.remove_prefix(1);
  bool found = false;
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (i + 2 < set.size() && set[i + 1] == '-') {
      found = found || (set[i] <= c && c <= set[i + 2]);
      i += 2;
    } else {
      found = found || set[i] == c;
    }
  }
  return found != negated;
}

bool ref_segment(std::string_view p, std::string_view s) {
  if (p.empty()) return s.empty();
  if (p[0] == '*') return ref_segment(p.substr(1), s) || (!s.empty() && ref_segment(p, s.substr(1)));
  if (s.empty()) return false;
  if (p[0] == '?') return ref_segment(p.substr(1), s.substr(1));
  if (p[0] == '[') {
    const std::size_t close = ref_set_end(p, 0);
    if (close != std::string_view::npos) {
      return ref_in_set(p.substr(1, close - 1), s[0]) && ref_segment(p.substr(close + 1), s.substr(1));
    }
  }
  return p[0] == s[0] && ref_segment(p.substr(1), s.substr(1));
}

std::vector<std::string_view> ref_split(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  for (std::size_t slash; (slash = text.find('/', from)) != std::string_view::npos; from = slash + 1) {
    out.push_back(text.substr(from, slash - from));
  }
  out.push_back(text.substr(from));
  return out;
}

bool ref_segments(const std::vector<std::string_view>& p, std::size_t i,
                  const std::vector<std::string_view>& s, std::size_t j) {
  if (i == p.size()) return j == s.size();
  if (p[i] == "**") {
    const std::size_t least = i + 1 == p.size() ? 1 : 0;  // a last "**" takes one at least
    for (std::size_t k = j + least; k <= s.size(); ++k) {
      if (ref_segments(p, i + 1, s, k)) return true;
    }
    return false;
  }
  return j < s.size() && ref_segment(p[i], s[j]) && ref_segments(p, i + 1, s, j + 1);
}

bool ref_match(std::string_view pattern, std::string_view path) {
  const std::size_t open = pattern.find('{');
  if (open != std::string_view::npos) {
    int level = 0;
    std::size_t close = std::string_view::npos;
    for (std::size_t i = open; i < pattern.size() && close == std::string_view::npos; ++i) {
      if (pattern[i] == '{') ++level;
      if (pattern[i] == '}' && --level == 0) close = i;
    }
    if (close != std::string_view::npos) {
      const std::string before(pattern.substr(0, open)), after(pattern.substr(close + 1));
      std::size_t from = open + 1;
      level = 0;
      for (std::size_t i = open + 1; i <= close; ++i) {
        if (pattern[i] == '{') ++level;
        if (pattern[i] == '}' && i != close) --level;
        if ((pattern[i] == ',' && level == 0) || i == close) {
          if (ref_match(before + std::string(pattern.substr(from, i - from)) + after, path)) return true;
          from = i + 1;
        }
      }
      return false;
    }
  }
  return ref_segments(ref_split(pattern), 0, ref_split(path), 0);
}

void settings_and_comment(std::string_view input) {
  const std::size_t first = std::min(input.find('\0'), input.size());
  const std::string_view pattern = input.substr(0, first);
  std::string_view rest = input.substr(std::min(first + 1, input.size()));
  const std::size_t second = std::min(rest.find('\0'), rest.size());
  const std::string_view path = rest.substr(0, second);
  const std::string_view comment = rest.substr(std::min(second + 1, rest.size()));

  std::size_t steps = 0;
  const bool matched = glob_match(pattern, path, &steps);
  FUZZ_REQUIRE(steps <= kMaxAlternatives * (pattern.size() + 1) * (path.size() + 1) + 1);
  if (pattern.size() <= 20 && path.size() <= 20 &&
      std::count(pattern.begin(), pattern.end(), '{') <= 2) {
    FUZZ_REQUIRE(matched == ref_match(pattern, path));
  }

  // The same through the server: the pattern in its settings, the path as
  // a document's, the comment naming its schema.
  const std::string root = "file:///varsmith-fuzz-root";
  const Json init{{"jsonrpc", "2.0"},
                  {"id", 1},
                  {"method", "initialize"},
                  {"params",
                   {{"rootUri", root},
                    {"capabilities", Json::object()},
                    {"initializationOptions",
                     {{"varsmith", {{"schemas", {{"s.yaml", Json::array({std::string(pattern)})}}}}}}}}}};
  const std::string uri = root + "/" + std::string(path);
  const Json open{{"jsonrpc", "2.0"},
                  {"method", "textDocument/didOpen"},
                  {"params",
                   {{"textDocument",
                     {{"uri", uri},
                      {"languageId", "dotenv"},
                      {"version", 1},
                      {"text", "# varsmith: schema=" + std::string(comment) + "\nA=1\n"}}}}}};
  const Json hover{{"jsonrpc", "2.0"},
                   {"id", 2},
                   {"method", "textDocument/completion"},
                   {"params",
                    {{"textDocument", {{"uri", uri}}},
                     {"position", {{"line", 1}, {"character", 0}}}}}};
  ServerState state;
  for (const Json& message : {init, open, hover}) {
    Outbox out;
    handle_body(state, dump(message), out);
    flush_pending(state, out);
    check(out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] & 0x80) {
    settings_and_comment(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    return 0;
  }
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
