/*
 * Writes JSON string and number text straight into a buffer. append_json_string wraps in quotes
 * what append_json_string_content escapes. Each turn of the escaping loop copies one run of
 * untouched bytes and then handles a single byte that needs an escape.
 */
#include "json_text.h"

#include <charconv>

#include "core/text.h"

namespace varsmith::lsp {
namespace {

// Bytes that go into a JSON string as they are: printable ASCII but '"' and '\'.
bool plain(unsigned char byte) {
  return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  append_json_string_content(out, text);
  out.push_back('"');
}

void append_json_string_content(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t at = 0;
  while (at < text.size()) {
    // Runs of plain bytes, and of well-formed multi-byte characters, are
    // copied whole.
    std::size_t run = at;
    while (run < text.size()) {
      const auto byte = static_cast<unsigned char>(text[run]);
      if (plain(byte)) {
        ++run;
      } else if (byte >= 0x80) {
        const std::size_t length = utf8_sequence_length(text, run);
        // Zero means the byte starts no well-formed UTF-8 sequence, so the run stops and that byte
        // is replaced below.
        if (length == 0) break;
        run += length;
      } else {
        break;
      }
    }
    out.append(text.substr(at, run - at));
    at = run;
    if (at == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      out.append("\\ufffd");
    } else if (byte == '"' || byte == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(byte));
    } else {
      const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
      out.append(escape, sizeof escape);
    }
    ++at;
  }
}

void append_json_number(std::string& out, std::int64_t number) {
  // 24 bytes hold the longest int64, -9223372036854775808, which is 20 characters.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace varsmith::lsp
