/*
 * Implements the message reader and the header writer. Fed bytes pile up in buffer_, and pos_
 * marks how far they have been consumed. next either hands out a complete body, drops the
 * remaining bytes of a refused oversized body (skip_), or, after a bad header, scans for the next
 * "content-length" (resync_reason_, scan_from_) while keeping the skipped bytes in malformed_.
 * compact erases consumed bytes, and finish reports what is left at end of input.
 */
#include "framing.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace varsmith::lsp {
namespace {

// A header block longer than this is no header: real ones are a few dozen bytes.
constexpr std::size_t kMaxHeaderBlock = 8 * 1024;
constexpr std::string_view kLengthName = "content-length";

// Lowers ASCII letters only; every other byte compares unchanged, so the comparison does not
// depend on a locale.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

std::size_t find_ignoring_case(std::string_view text, std::string_view needle, std::size_t from) {
  if (text.size() < needle.size()) return std::string_view::npos;
  for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
    if (equals_ignoring_case(text.substr(at, needle.size()), needle)) return at;
  }
  return std::string_view::npos;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

struct Header {
  std::optional<std::size_t> length;
  std::string error;
};

// Lines are split at CRLF, and a last line without one is taken whole. Headers other than
// Content-Length are skipped, but each line still needs a colon.
Header parse_header(std::string_view block) {
  Header header;
  while (!block.empty()) {
    const std::size_t end = block.find("\r\n");
    const std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {std::nullopt, "a header line without ':'"};
    if (!equals_ignoring_case(trim_blanks(line.substr(0, colon)), kLengthName)) continue;
    if (header.length) return {std::nullopt, "a second Content-Length header"};
    const std::string_view digits = trim_blanks(line.substr(colon + 1));
    if (digits.empty()) return {std::nullopt, "an empty Content-Length"};
    std::size_t length = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return {std::nullopt, "a Content-Length that is not a number"};
      const auto digit = static_cast<std::size_t>(c - '0');
      // The test rejects any value that would pass the size_t maximum once it is multiplied by 10
      // and the digit is added.
      if (length > (std::numeric_limits<std::size_t>::max() - digit) / 10) {
        return {std::nullopt, "a Content-Length out of range"};
      }
      length = length * 10 + digit;
    }
    header.length = length;
  }
  if (!header.length) header.error = "no Content-Length header";
  return header;
}

}  // namespace

void MessageReader::feed(std::string_view bytes) {
  buffer_.append(bytes);
}

void MessageReader::compact() {
  // The erase moves at most as many bytes as were already consumed, so its cost is spread over the
  // reads.
  if (pos_ > 0 && pos_ * 2 >= buffer_.size()) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
}

// Moves the bytes from pos_ up to `to` out of the buffer, keeping the first
// of them for the Malformed frame.
void MessageReader::keep_malformed(std::size_t to) {
  if (malformed_.size() < kMaxKeptMalformed) {
    const std::size_t room = kMaxKeptMalformed - malformed_.size();
    malformed_.append(std::string_view(buffer_).substr(pos_, std::min(room, to - pos_)));
  }
  // pos_ advances past every byte in the range, whether it was kept or not.
  pos_ = to;
}

std::optional<Frame> MessageReader::skip_to_next_header(std::size_t from, std::string reason) {
  resync_reason_ = std::move(reason);
  malformed_.clear();
  scan_from_ = from;
  return resync();
}

std::optional<Frame> MessageReader::resync() {
  const std::string_view text = buffer_;
  // scan_from_ lets a resync begin past the bad header, so the same header is not found again.
  const std::size_t next = find_ignoring_case(text, kLengthName, std::max(scan_from_, pos_));
  if (next == std::string_view::npos) {
    // A header name cut off by the read may start in the last few bytes, so
    // those stay; everything before them goes.
    const std::size_t tail = text.size() - std::min(text.size(), kLengthName.size() - 1);
    const std::size_t scanned = std::max(tail, std::max(scan_from_, pos_));
    keep_malformed(scanned);
    buffer_.erase(0, pos_);
    pos_ = 0;
    scan_from_ = 0;
    return std::nullopt;
  }
  // The bytes up to the next header make up the Malformed frame, and normal reading resumes there.
  keep_malformed(next);
  Malformed malformed{std::move(*resync_reason_), std::move(malformed_)};
  malformed_.clear();
  scan_from_ = 0;
  resync_reason_.reset();
  compact();
  return malformed;
}

std::optional<Frame> MessageReader::next() {
  // The remaining bytes of a refused body are dropped as they arrive, before any header is looked
  // for.
  if (skip_ > 0) {
    const std::size_t dropped = std::min(skip_, buffer_.size() - pos_);
    skip_ -= dropped;
    pos_ += dropped;
    compact();
    if (skip_ > 0) return std::nullopt;
  }
  if (resync_reason_) return resync();
  const std::string_view text = buffer_;
  const std::size_t end = text.find("\r\n\r\n", pos_);
  if (end == std::string_view::npos) {
    // After more than 8 KiB with no blank line, the scan starts one byte on, so this header start
    // is not matched again.
    if (text.size() - pos_ > kMaxHeaderBlock) {
      return skip_to_next_header(pos_ + 1, "a header block without an end");
    }
    return std::nullopt;
  }
  const Header header = parse_header(text.substr(pos_, end - pos_));
  // The header block's end is known, so the scan resumes after its blank line.
  if (!header.length) return skip_to_next_header(end + 4, header.error);
  const std::size_t body_start = end + 4;
  if (*header.length > kMaxContentLength) {
    // Framed, so the next message starts right after it: dropped as it comes.
    Malformed refused{"a Content-Length of " + std::to_string(*header.length) +
                          " bytes, above the limit of " + std::to_string(kMaxContentLength),
                      std::string(text.substr(pos_, body_start - pos_))};
    // Only the header bytes are reported; skip_ then drops the body.
    pos_ = body_start;
    skip_ = *header.length;
    compact();
    return refused;
  }
  // The body is not complete yet, so the reader waits with pos_ left at the header.
  if (text.size() - body_start < *header.length) return std::nullopt;
  Body body{std::string(text.substr(body_start, *header.length))};
  pos_ = body_start + *header.length;
  compact();
  return body;
}

std::optional<Malformed> MessageReader::finish() {
  // In resync mode the rest of the buffer joins the kept bytes, still under the cap.
  if (resync_reason_) keep_malformed(buffer_.size());
  std::string bytes = resync_reason_ ? std::move(malformed_) : buffer_.substr(pos_);
  std::string reason = resync_reason_ ? *resync_reason_ : "end of input inside a message";
  pos_ = buffer_.size();
  resync_reason_.reset();
  malformed_.clear();
  if (skip_ > 0) {
    skip_ = 0;
    return std::nullopt;  // the refusal was reported when it was seen
  }
  // Trailing whitespace alone is not reported.
  if (bytes.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  if (bytes.size() > kMaxKeptMalformed) bytes.resize(kMaxKeptMalformed);
  return Malformed{std::move(reason), std::move(bytes)};
}

std::string header(std::size_t size) {
  std::string out = "Content-Length: ";
  out.append(std::to_string(size)).append("\r\n\r\n");
  return out;
}

std::string frame(std::string_view body) {
  return header(body.size()).append(body);
}

}  // namespace varsmith::lsp
