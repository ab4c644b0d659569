#include "varsmith/format.h"

#include <algorithm>
#include <cassert>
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
  std::size_t size = 0;             // of the formatted text
};

bool is_pair(const EnvEntry& entry) {
  return std::holds_alternative<KeyValue>(entry);
}

std::string_view key_at(const EnvEntries& entries, std::size_t line) {
  return std::get<KeyValue>(entries[line]).key;
}

// The key as it is written and sorted, made in `scratch`: the one place where
// a key is upper-cased.
std::string_view upper_cased(std::string_view key, std::string& scratch) {
  to_upper(key, scratch);
  return scratch;
}

// A comment line as written, or an empty line for a blank one.
std::string_view written_form(const EnvEntry& entry) {
  const auto* comment = std::get_if<Comment>(&entry);
  return comment ? comment->text : std::string_view{};
}

Layout lay_out(const EnvEntries& entries) {
  Layout layout;
  // With no pair at all, every line is header.
  const auto first_pair = std::find_if(entries.begin(), entries.end(), is_pair);
  const auto after_last_pair = std::find_if(entries.rbegin(), entries.rend(), is_pair).base();
  layout.header_end = static_cast<std::size_t>(first_pair - entries.begin());
  layout.trailing_begin =
      std::max(layout.header_end, static_cast<std::size_t>(after_last_pair - entries.begin()));
  // Room for every line between the first and the last pair: a vector that
  // grew by doubling would briefly hold a large list twice, and the room left
  // for the comment lines among them is never touched, so the system never
  // gives it memory; counting the pairs first would take a pass over them all.
  layout.pairs.reserve(layout.trailing_begin - layout.header_end);
  // One pass in file order, which reads the lines in the order they lie in
  // memory, makes the records and adds up the size of the text.
  std::string scratch;
  for (std::size_t line = 0; line < entries.size(); ++line) {
    if (const auto* pair = std::get_if<KeyValue>(&entries[line])) {
      const std::string_view key = upper_cased(pair->key, scratch);
      layout.pairs.push_back(prefix_record(key, line));
      layout.size += key.size() + 1 + trim(pair->value).size() + 1;
    } else {
      layout.size += written_form(entries[line]).size() + 1;
    }
  }
  std::string left, right;
  sort_in_key_order(layout.pairs, [&](std::size_t a, std::size_t b) {
    return upper_cased(key_at(entries, a), left).compare(upper_cased(key_at(entries, b), right));
  });
  return layout;
}

// The formatted text handed on in pieces of at least `piece` bytes as it is
// made: the formatted text of a large file is as large as the file, and a
// whole one would be held beside everything else.
class ChunkedText {
 public:
  ChunkedText(const TextSink& sink, std::size_t piece) : sink_(sink), piece_(piece) {
    buffer_.reserve(piece + 256);
  }
  ChunkedText& append(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= piece_) flush();
    return *this;
  }
  void flush() {
    written_ += buffer_.size();
    if (!buffer_.empty()) sink_(buffer_);
    buffer_.clear();
  }
  std::size_t size() const { return written_ + buffer_.size(); }

 private:
  const TextSink& sink_;
  std::size_t piece_;
  std::string buffer_;
  std::size_t written_ = 0;
};

// Writes the formatted text of `entries` laid out as `layout` to `text`, a
// std::string or a ChunkedText.
template <class Text>
void write_layout(const EnvEntries& entries, const Layout& layout, Text& text) {
  auto write_lines = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) text.append(written_form(entries[i])).append("\n");
  };
  write_lines(0, layout.header_end);
  // In key order each pair's entry and text lie far from the previous one's,
  // and reading them waits for memory. A batch of pairs is looked up first,
  // in short loops that do nothing else, so that the waits overlap; the line
  // above each pair too, to tell whether comment or blank lines travel with
  // it, as it lies beyond the pair's own cache line more often than not.
  constexpr std::size_t kBatch = 16;
  const KeyValue* batch[kBatch];
  std::string_view values[kBatch];
  bool alone[kBatch];
  std::string scratch;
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
      text.append(upper_cased(batch[i]->key, scratch)).append("=").append(values[i]).append("\n");
    }
  }
  write_lines(layout.trailing_begin, entries.size());
  assert(text.size() == layout.size);
}

}  // namespace

std::string format_entries(const EnvEntries& entries) {
  const Layout layout = lay_out(entries);
  std::string text;
  text.reserve(layout.size);
  write_layout(entries, layout, text);
  return text;
}

void format_entries_to(const EnvEntries& entries, const TextSink& sink, std::size_t piece) {
  const Layout layout = lay_out(entries);
  ChunkedText text(sink, piece);
  write_layout(entries, layout, text);
  text.flush();
}

}  // namespace varsmith
