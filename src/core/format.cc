#include "varsmith/format.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "core/casemap.h"
#include "core/key_order.h"
#include "core/text.h"

namespace varsmith {
namespace {

// The formatted file before it is written. Each pair is a record of its line
// (the index in `entries`) and the first bytes of its upper-cased key; the
// upper-cased key itself is made again where it is needed, which keeps the
// list of a large file small. The comment and blank lines that travel with a
// pair are the ones directly above it, back to the previous pair.
struct Layout {
  std::size_t header_end = 0;       // entries[0, header_end) stay on top
  std::size_t trailing_begin = 0;   // entries[trailing_begin, end) stay at the bottom
  std::vector<PrefixRecord> pairs;  // in key order
};

bool is_pair(const EnvEntry& entry) {
  return std::holds_alternative<KeyValue>(entry);
}

std::string_view key_at(const EnvEntries& entries, std::size_t line) {
  return std::get<KeyValue>(entries[line]).key;
}

bool is_lower_ascii(unsigned char byte) {
  return byte >= 'a' && byte <= 'z';
}

// The upper-cased form of an ASCII byte.
unsigned char upper_ascii(unsigned char byte) {
  return is_lower_ascii(byte) ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

// The upper-cased form of `key`: the key itself when that leaves it as it is,
// else the new form, made in `scratch`. Every byte below 'a' upper-cases to
// itself, and most keys are made of such bytes alone, so one comparison a
// byte settles most keys (measured: a sixth of the format's instructions went
// to this function before).
std::string_view upper_cased(std::string_view key, std::string& scratch) {
  auto below_a = [](char c) { return static_cast<unsigned char>(c) < 'a'; };
  if (std::all_of(key.begin(), key.end(), below_a)) return key;
  scratch.assign(key);
  for (char& c : scratch) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) return scratch = to_upper(key);
    // ASCII alone: the same as to_upper, without a new string each time.
    c = static_cast<char>(upper_ascii(byte));
  }
  return scratch;
}

// The order of the upper-cased forms of two keys. Only a non-ASCII byte calls
// for the full mapping; an ASCII letter maps to one letter, whatever follows.
int compare_upper_cased(std::string_view a, std::string_view b, std::string& left,
                        std::string& right) {
  if (a == b) return 0;  // a key repeated on many lines
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 0x80 || y >= 0x80) return upper_cased(a, left).compare(upper_cased(b, right));
    if (upper_ascii(x) != upper_ascii(y)) return upper_ascii(x) < upper_ascii(y) ? -1 : 1;
  }
  // The shorter key is ASCII, so its upper-cased form begins the longer one's.
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The record of the upper-cased form of `key` for `line`. Only its first bytes
// count, and when they are ASCII they upper-case alone, whatever follows; then
// no pass over the whole key is needed.
PrefixRecord upper_cased_record(std::string_view key, std::size_t line, std::string& scratch) {
  char bytes[8 * kPrefixWords] = {};
  const std::size_t size = std::min(key.size(), sizeof bytes);
  if (size > 0) std::memcpy(bytes, key.data(), size);
  unsigned char seen = 0;  // the bits of every byte, to tell ASCII alone
  for (char& c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    seen |= byte;
    c = static_cast<char>(upper_ascii(byte));
  }
  if (seen >= 0x80) return prefix_record(upper_cased(key, scratch), line);
  // The zeros behind a short key are the record's own.
  return prefix_record(std::string_view(bytes, sizeof bytes), line);
}

Layout lay_out(const EnvEntries& entries) {
  Layout layout;
  // With no pair at all, every line is header.
  const auto first_pair = std::find_if(entries.begin(), entries.end(), is_pair);
  if (first_pair == entries.end()) {
    layout.header_end = layout.trailing_begin = entries.size();
    return layout;
  }
  const auto after_last_pair = std::find_if(entries.rbegin(), entries.rend(), is_pair).base();
  layout.header_end = static_cast<std::size_t>(first_pair - entries.begin());
  layout.trailing_begin = static_cast<std::size_t>(after_last_pair - entries.begin());
  // Room for every line between the first and the last pair: a vector that
  // grew by doubling would briefly hold a large list twice, and the room left
  // for the comment lines among them is never touched, so the system never
  // gives it memory; counting the pairs first would take a pass over them all.
  layout.pairs.reserve(layout.trailing_begin - layout.header_end);
  std::string scratch;
  for (std::size_t line = layout.header_end; line < layout.trailing_begin; ++line) {
    if (is_pair(entries[line])) {
      layout.pairs.push_back(upper_cased_record(key_at(entries, line), line, scratch));
    }
  }
  // Of equal keys the earlier line comes first.
  std::string left, right;
  sort_prefix_records(layout.pairs, [&](std::size_t a, std::size_t b) {
    return compare_upper_cased(key_at(entries, a), key_at(entries, b), left, right);
  });
  return layout;
}

// A comment line as written, or an empty line for a blank one.
std::string_view written_form(const EnvEntry& entry) {
  const auto* comment = std::get_if<Comment>(&entry);
  return comment ? comment->text : std::string_view{};
}

// The formatted text gathered in a buffer and handed to `flush` in large
// pieces. A pair's line goes in with one check for room and its key is
// upper-cased as it is copied (measured on format.env: the writing took 220 ms
// with four calls a pair to the stream, which checks and appends each piece,
// and a pass over the key to see whether it needs upper-casing; 195 ms so).
template <class Flush>
class Output {
 public:
  explicit Output(Flush& flush) : flush_(flush), buffer_(kCapacity, '\0') {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void line(std::string_view text) {
    put(text);
    put("\n");
  }

  // KEY=value and a line feed, the key upper-cased.
  void pair(std::string_view key, std::string_view value) {
    const std::size_t size = key.size() + 1 + value.size() + 1;
    if (size > room()) flush();
    if (size <= room()) {
      // The key is copied upper-cased as if it were ASCII, which it nearly
      // always is; else the copy is dropped for the full mapping below.
      char* at = buffer_.data() + used_;
      unsigned char seen = 0;  // the bits of every byte, to tell ASCII alone
      for (char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        seen |= byte;
        *at++ = static_cast<char>(upper_ascii(byte));
      }
      if (seen < 0x80) {
        *at++ = '=';
        if (!value.empty()) std::memcpy(at, value.data(), value.size());
        at += value.size();
        *at++ = '\n';
        used_ += size;
        return;
      }
    }
    put(upper_cased(key, scratch_));
    put("=");
    line(value);
  }

  // Hands on what the buffer holds.
  void flush() {
    if (used_ > 0) flush_(std::string_view(buffer_.data(), used_));
    used_ = 0;
  }

 private:
  static constexpr std::size_t kCapacity = 64 * 1024;

  std::size_t room() const { return kCapacity - used_; }

  void put(std::string_view text) {
    if (text.size() > room()) {
      flush();
      if (text.size() > room()) {
        flush_(text);
        return;
      }
    }
    if (!text.empty()) std::memcpy(buffer_.data() + used_, text.data(), text.size());
    used_ += text.size();
  }

  Flush& flush_;
  std::string buffer_;
  std::size_t used_ = 0;
  std::string scratch_;
};

// Hands the formatted text to `flush` in pieces, in order.
template <class Flush>
void write_layout(const EnvEntries& entries, const Layout& layout, Flush&& flush) {
  Output output(flush);
  auto write_lines = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) output.line(written_form(entries[i]));
  };
  write_lines(0, layout.header_end);
  // In key order each pair's entry and text lie far from the previous one's,
  // and reading them waits for memory. A batch of pairs is looked up first,
  // in short loops that do nothing else, so that the waits overlap (measured
  // on 2 million lines: a third less time for the whole format).
  constexpr std::size_t kBatch = 16;
  const KeyValue* batch[kBatch];
  std::string_view values[kBatch];
  // Whether no comment or blank line travels with the pair: the line above is
  // looked up in the batch too, as it lies beyond the pair's own cache line
  // more often than not (measured: 225 ms for the writing without, 180 with).
  bool alone[kBatch];
  for (std::size_t first = 0; first < layout.pairs.size(); first += kBatch) {
    const std::size_t count = std::min(kBatch, layout.pairs.size() - first);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t line = layout.pairs[first + i].index;
      batch[i] = &std::get<KeyValue>(entries[line]);
      alone[i] = line == layout.header_end || is_pair(entries[line - 1]);
    }
    for (std::size_t i = 0; i < count; ++i) values[i] = trim(batch[i]->value);
    for (std::size_t i = 0; i < count; ++i) {
      if (!alone[i]) {
        const std::size_t line = layout.pairs[first + i].index;
        std::size_t group_begin = line - 1;
        while (group_begin > layout.header_end && !is_pair(entries[group_begin - 1])) {
          --group_begin;
        }
        write_lines(group_begin, line);
      }
      output.pair(batch[i]->key, values[i]);
    }
  }
  write_lines(layout.trailing_begin, entries.size());
  output.flush();
}

// The size of the formatted text, added up in file order, which reads the
// lines in the order they lie in memory; a pass in key order waits for memory
// at every pair.
std::size_t formatted_size(const EnvEntries& entries) {
  std::size_t size = 0;
  std::string scratch;
  for (const EnvEntry& entry : entries) {
    if (const auto* pair = std::get_if<KeyValue>(&entry)) {
      size += upper_cased(pair->key, scratch).size() + 1 + trim(pair->value).size() + 1;
    } else {
      size += written_form(entry).size() + 1;
    }
  }
  return size;
}

}  // namespace

std::string format_entries(const EnvEntries& entries) {
  const Layout layout = lay_out(entries);
  // Measured first, so that a large text is built in one allocation.
  const std::size_t size = formatted_size(entries);
  std::string text;
  text.reserve(size);
  write_layout(entries, layout, [&](std::string_view piece) { text.append(piece); });
  assert(text.size() == size);
  return text;
}

}  // namespace varsmith
