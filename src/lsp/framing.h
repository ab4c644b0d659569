// The base protocol's framing: "Content-Length" headers, a blank line and a
// body of exactly that many bytes. The reader takes bytes as they arrive and
// hands out whole bodies, and resynchronises on the next header after a
// malformed one instead of giving up on the stream.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace varsmith::lsp {

/// One complete message body.
struct Body {
  std::string text;
};
/// Bytes that could not be framed, with why; the bytes may still carry an id.
struct Malformed {
  std::string reason;
  std::string bytes;
};
using Frame = std::variant<Body, Malformed>;

class MessageReader {
 public:
  void feed(std::string_view bytes);
  /// The next complete frame, or nothing until more bytes arrive.
  std::optional<Frame> next();
  /// At end of input: whatever was left unframed, if anything.
  std::optional<Malformed> finish();

 private:
  std::optional<Frame> skip_to_next_header(std::size_t from, std::string reason);
  void compact();

  std::string buffer_;
  std::size_t pos_ = 0;
  // After a malformed header the body length is unknown; bytes are dropped up
  // to the next "Content-Length" header.
  std::optional<std::string> resync_reason_;
  std::size_t scan_from_ = 0;
};

/// The "Content-Length" header of a body of `size` bytes, blank line included.
std::string header(std::size_t size);

/// `body` with its header.
std::string frame(std::string_view body);

}  // namespace varsmith::lsp
