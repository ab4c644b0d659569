#include "format.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "casemap.h"
#include "file_replace.h"
#include "key_order.h"
#include "text.h"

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

// Text of upper-case ASCII and other ASCII bytes upper-cases to itself.
bool may_change_when_upper_cased(std::string_view key) {
  return std::any_of(key.begin(), key.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || is_lower_ascii(byte);
  });
}

// The upper-cased form of `key`: the key itself when that leaves it as it is,
// else the new form, made in `scratch`.
std::string_view upper_cased(std::string_view key, std::string& scratch) {
  if (!may_change_when_upper_cased(key)) return key;
  if (std::any_of(key.begin(), key.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return scratch = to_upper(key);
  }
  // ASCII alone: the same as to_upper, without a new string each time.
  scratch.assign(key);
  for (char& c : scratch) {
    if (is_lower_ascii(static_cast<unsigned char>(c))) c = static_cast<char>(c - 'a' + 'A');
  }
  return scratch;
}

// The order of the upper-cased forms of two keys. Only a non-ASCII byte calls
// for the full mapping; an ASCII letter maps to one letter, whatever follows.
int compare_upper_cased(std::string_view a, std::string_view b, std::string& left,
                        std::string& right) {
  auto upper_ascii = [](unsigned char byte) {
    return is_lower_ascii(byte) ? byte - 'a' + 'A' : byte;
  };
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
  // Reserved exactly: a vector that grew by doubling would briefly hold a
  // large list twice.
  layout.pairs.reserve(
      static_cast<std::size_t>(std::count_if(first_pair, after_last_pair, is_pair)));
  std::string scratch;
  for (std::size_t line = layout.header_end; line < layout.trailing_begin; ++line) {
    if (is_pair(entries[line])) {
      layout.pairs.push_back(prefix_record(upper_cased(key_at(entries, line), scratch), line));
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

// Hands the formatted text to `write` in pieces, in order.
template <class Write>
void write_layout(const EnvEntries& entries, const Layout& layout, Write&& write) {
  auto write_lines = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      write(written_form(entries[i]));
      write("\n");
    }
  };
  write_lines(0, layout.header_end);
  // In key order each pair's entry and text lie far from the previous one's,
  // and reading them waits for memory. A batch of pairs is looked up first,
  // in short loops that do nothing else, so that the waits overlap (measured
  // on 2 million lines: a third less time for the whole format).
  constexpr std::size_t kBatch = 16;
  const KeyValue* batch[kBatch];
  std::string_view values[kBatch];
  std::string scratch;
  for (std::size_t first = 0; first < layout.pairs.size(); first += kBatch) {
    const std::size_t count = std::min(kBatch, layout.pairs.size() - first);
    for (std::size_t i = 0; i < count; ++i) {
      batch[i] = &std::get<KeyValue>(entries[layout.pairs[first + i].index]);
    }
    for (std::size_t i = 0; i < count; ++i) values[i] = trim(batch[i]->value);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t line = layout.pairs[first + i].index;
      std::size_t group_begin = line;
      while (group_begin > layout.header_end && !is_pair(entries[group_begin - 1])) --group_begin;
      write_lines(group_begin, line);
      write(upper_cased(batch[i]->key, scratch));
      write("=");
      write(values[i]);
      write("\n");
    }
  }
  write_lines(layout.trailing_begin, entries.size());
}

}  // namespace

std::string format_entries(const EnvEntries& entries) {
  const Layout layout = lay_out(entries);
  // Measured first, so that a large text is built in one allocation.
  std::size_t size = 0;
  write_layout(entries, layout, [&](std::string_view piece) { size += piece.size(); });
  std::string text;
  text.reserve(size);
  write_layout(entries, layout, [&](std::string_view piece) { text.append(piece); });
  assert(text.size() == size);
  return text;
}

std::expected<bool, AppError> run_format(const std::string& file, bool in_place, StdStream& out) {
  if (in_place) {
    // Read keeping the file's identity, so that the file written is the one read.
    auto read = read_for_rewrite(file);
    if (!read) return std::unexpected(read.error());
    auto env = parse_env_text(std::move(read->text), EnvViews::EntriesOnly);
    if (!env) return std::unexpected(FormatError{FormatParseFailed{std::move(env.error())}});
    auto replaced = replace_file(file, read->identity, *env->text, format_entries(env->entries));
    if (!replaced) return std::unexpected(replaced.error());
    out.write("Formatted: " + to_utf8_lossy(file) + "\n");
    return true;
  }
  auto env = parse_env_file(file, EnvViews::EntriesOnly);
  if (!env) return std::unexpected(FormatError{FormatParseFailed{std::move(env.error())}});
  // Streamed through the stream's buffer: no second copy of a large file.
  write_layout(env->entries, lay_out(env->entries),
               [&](std::string_view piece) { out.write(piece); });
  return true;
}

}  // namespace varsmith
