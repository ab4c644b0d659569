#include "format.h"

#include <string.h>  // memrchr
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "casemap.h"
#include "file_replace.h"
#include "huge_pages.h"
#include "key_sort.h"
#include "parallel.h"
#include "text.h"

namespace varsmith {
namespace {

// A pair's sort id is the offset of its line in the text, shifted left by
// two: visiting the pairs in key order then touches only the text. Bit 1
// marks a pair with comment or blank lines right above it, bit 0 a key with
// non-ASCII characters, whose upper-cased form is kept in the arena. ASCII
// keys are upper-cased on the fly, both for sorting and for output.
constexpr std::uint64_t kInArena = 1;
constexpr std::uint64_t kHasLinesAbove = 2;

std::size_t offset_of(std::uint64_t id) {
  return static_cast<std::size_t>(id >> 2);
}

struct ArenaKey {
  std::size_t offset;  // of the pair's line
  std::size_t begin;
  std::size_t size;
};

struct UpperKeys {
  std::string arena;
  std::vector<ArenaKey> keys;  // in file order

  std::string_view find(std::size_t offset) const {
    auto it = std::lower_bound(keys.begin(), keys.end(), offset,
                               [](const ArenaKey& k, std::size_t o) { return k.offset < o; });
    return std::string_view(arena).substr(it->begin, it->size);
  }
};

// The line that starts at `offset`, without its line ending, and where the
// next line starts.
struct TextLine {
  std::string_view text;
  std::size_t next;
};

TextLine line_at(std::string_view text, std::size_t offset) {
  const void* newline = std::memchr(text.data() + offset, '\n', text.size() - offset);
  if (!newline) return {text.substr(offset), text.size()};
  std::size_t end = static_cast<std::size_t>(static_cast<const char*>(newline) - text.data());
  std::string_view line = text.substr(offset, end - offset);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return {line, end + 1};
}

// Where the line before the one at `offset` (not the first line) starts.
std::size_t previous_line(std::string_view text, std::size_t offset) {
  const void* newline = memrchr(text.data(), '\n', offset - 1);
  return newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - text.data()) + 1
                 : 0;
}

// A line that parsed as a comment or a blank line, as written out.
std::string_view written_form(std::string_view line) {
  return trim(line).empty() ? std::string_view{} : line;
}

bool is_ascii(std::string_view text) {
  // Eight bytes at a time: keys are short, and nearly all ASCII.
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    high |= word;
  }
  for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
  return (high & 0x8080808080808080ULL) == 0;
}

char* put(char* out, std::string_view text) {
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* put_upper_ascii(char* out, std::string_view key) {
  for (char c : key) *out++ = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return out;
}

// A comment line as written, or an empty line for a blank one, with its line feed.
char* put_line(char* out, const EnvEntries& entries, std::size_t i) {
  if (entries.kind(i) == LineKind::Comment) out = put(out, entries.line(i));
  *out++ = '\n';
  return out;
}

}  // namespace

FormattedText format_entries_in_pieces(const EnvEntries& entries) {
  const std::string_view text = entries.text();
  const std::size_t n = entries.size();
  // With no pair at all, every line is header; otherwise the header ends at
  // the first pair and the trailing lines start after the last one.
  std::size_t header_end = n;
  std::size_t trailing_from = n;
  std::size_t pair_count = 0;
  // Large files have their pairs' records made in two halves at once, split at
  // the middle line.
  const std::size_t middle_line = n >= kParallelPairs ? n / 2 : n;
  std::size_t pairs_above_middle = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i == middle_line) pairs_above_middle = pair_count;
    if (entries.kind(i) != LineKind::KeyValue) continue;
    if (pair_count++ == 0) header_end = i;
    trailing_from = i + 1;
  }
  if (middle_line == n) pairs_above_middle = pair_count;

  KeyRecordBuffer buffer(pair_count);
  KeyRecord* const records = buffer.data();
  buffer.set_size(pair_count);
  advise_huge_pages(records, pair_count * sizeof(KeyRecord));
  // The records of the pairs among lines [from, to), the first of them pair
  // number `pair`, with the upper-cased non-ASCII keys in `upper`. Returns how
  // much longer upper-casing made the keys.
  auto collect = [&](std::size_t from, std::size_t to, std::size_t pair, UpperKeys& upper) {
    std::size_t growth = 0;
    for (std::size_t i = from; i < to; ++i) {
      if (entries.kind(i) != LineKind::KeyValue) continue;
      std::uint64_t id = std::uint64_t{entries.offset(i)} << 2;
      if (i > header_end && entries.kind(i - 1) != LineKind::KeyValue) id |= kHasLinesAbove;
      // A key/value line holds an '=', so the key ends before the line does.
      std::string_view key = varsmith::key_of(text.substr(entries.offset(i)));
      if (is_ascii(key)) {
        records[pair++] = key_record(key, id, 0, UpperAscii{});
      } else {
        std::string upper_key = to_upper(key);
        upper.keys.push_back({entries.offset(i), upper.arena.size(), upper_key.size()});
        upper.arena += upper_key;
        records[pair++] = key_record(upper_key, id | kInArena, 0, UpperAscii{});
        if (upper_key.size() > key.size()) growth += upper_key.size() - key.size();
      }
    }
    return growth;
  };
  UpperKeys upper, lower_half_upper;
  std::size_t growth = 0, lower_half_growth = 0;
  run_both(
      middle_line < n, [&] { growth = collect(0, middle_line, 0, upper); },
      [&] { lower_half_growth = collect(middle_line, n, pairs_above_middle, lower_half_upper); });
  // Both halves' keys are in file order, so the second's follow the first's.
  for (ArenaKey key : lower_half_upper.keys) {
    key.begin += upper.arena.size();
    upper.keys.push_back(key);
  }
  upper.arena += lower_half_upper.arena;
  // Each line comes out no longer than it went in, line feed included, but
  // for a last line without one and for keys that upper-casing lengthens: the
  // text is built in a buffer of that bound and cut to what was written.
  const std::size_t bound = text.size() + 1 + growth + lower_half_growth;
  const std::size_t header_end_offset = header_end < n ? entries.offset(header_end) : text.size();

  // A stable sort of the upper-cased keys: equal ones keep their line order.
  auto key_of = [&](std::uint64_t id) {
    return id & kInArena ? upper.find(offset_of(id)) : varsmith::key_of(text.substr(offset_of(id)));
  };
  sort_key_records_on_two_cores(records, pair_count, key_of, UpperAscii{},
                                [&](std::uint64_t id, int stage) {
                                  if (stage == 1) __builtin_prefetch(text.data() + offset_of(id));
                                });
  // The sorted ids are what the writing needs; they take the records' place.
  const KeyIds order(std::move(buffer), [](const KeyRecord&) { return true; });

  // The pairs in key order from `first` to `last` of `order`, written at `out`.
  auto put_pairs = [&](char* out, std::size_t first, std::size_t last) {
    // In key order the lines are visited out of file order: fetch ahead.
    constexpr std::size_t kAhead = 32;
    for (std::size_t k = first; k < last; ++k) {
      if (k + kAhead < last) {
        const char* ahead = text.data() + offset_of(order[k + kAhead]);
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + 63);
      }
      const std::uint64_t id = order[k];
      const std::size_t offset = offset_of(id);
      // The comment and blank lines right above a pair travel with it.
      if (id & kHasLinesAbove) {
        std::size_t first_above = offset;
        while (first_above > header_end_offset) {
          std::size_t above = previous_line(text, first_above);
          std::string_view trimmed = trim(line_at(text, above).text);
          if (!trimmed.empty() && trimmed.front() != '#') break;
          first_above = above;
        }
        for (std::size_t at = first_above; at < offset;) {
          TextLine line = line_at(text, at);
          out = put(out, written_form(line.text));
          *out++ = '\n';
          at = line.next;
        }
      }
      KeyValue kv = key_value_of(line_at(text, offset).text);
      out = id & kInArena ? put(out, upper.find(offset)) : put_upper_ascii(out, kv.key);
      *out++ = '=';
      out = put(out, trim(kv.value));
      *out++ = '\n';
    }
    return out;
  };
  auto put_header = [&](char* out) {
    for (std::size_t i = 0; i < header_end; ++i) out = put_line(out, entries, i);
    return out;
  };
  auto put_trailing = [&](char* out) {
    for (std::size_t i = trailing_from; i < n; ++i) out = put_line(out, entries, i);
    return out;
  };

  // Each piece is written in a buffer of that bound; pages never written are
  // never touched, so the spare room costs no memory. (Huge pages would round
  // what is touched up to 2 MiB and save no time on writes in order.) A
  // smaller file is written whole into the first piece.
  FormattedText formatted;
  const bool halves = pair_count >= kParallelPairs;
  const std::size_t middle = halves ? pair_count / 2 : pair_count;
  run_both(
      halves,
      [&] {
        formatted.first.resize_and_overwrite(bound, [&](char* start, std::size_t) {
          char* out = put_pairs(put_header(start), 0, middle);
          if (!halves) out = put_trailing(out);
          return static_cast<std::size_t>(out - start);
        });
      },
      [&] {
        if (!halves) return;
        formatted.second.resize_and_overwrite(bound, [&](char* start, std::size_t) {
          return static_cast<std::size_t>(put_trailing(put_pairs(start, middle, pair_count)) -
                                          start);
        });
      });
  return formatted;
}

std::string format_entries(const EnvEntries& entries) {
  FormattedText formatted = format_entries_in_pieces(entries);
  // The first piece's buffer has room for the whole text.
  formatted.first += formatted.second;
  return std::move(formatted.first);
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
  FormattedText pieces = format_entries_in_pieces(env->entries);
  out.write(pieces.first);
  out.write(pieces.second);
  return true;
}

}  // namespace varsmith
