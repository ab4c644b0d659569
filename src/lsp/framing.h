// The base protocol's framing: "Content-Length" headers, a blank line and a
// body of exactly that many bytes. The reader takes bytes as they arrive and
// hands out whole bodies, and resynchronises on the next header after a
// malformed one instead of giving up on the stream. Whatever arrives, it
// holds at most one body of kMaxContentLength bytes and a read's worth more:
// a longer body is refused and dropped as it comes, and junk between
// messages is dropped as it is scanned.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace varsmith::lsp {

/// The largest body taken: far above any env file an editor holds open.
inline constexpr std::size_t kMaxContentLength = std::size_t{64} << 20;
/// How much of the bytes that could not be framed is kept to look for an id.
inline constexpr std::size_t kMaxKeptMalformed = 64 * 1024;

/// One complete message body.
struct Body {
  std::string text;
};
/// Bytes that could not be framed, with why; the bytes (the first
/// kMaxKeptMalformed of them) may still carry an id.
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
  std::optional<Frame> resync();
  void keep_malformed(std::size_t to);
  void compact();

  std::string buffer_;
  std::size_t pos_ = 0;
  // The bytes of a refused body that are still to come and be dropped.
  std::size_t skip_ = 0;
  // After a malformed header the body length is unknown; bytes are dropped up
  // to the next "Content-Length" header, the first of them kept in `malformed_`.
  std::optional<std::string> resync_reason_;
  std::string malformed_;
  std::size_t scan_from_ = 0;
};

/// The "Content-Length" header of a body of `size` bytes, blank line included.
std::string header(std::size_t size);

/// `body` with its header.
std::string frame(std::string_view body);

}  // namespace varsmith::lsp
