#include "parser.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "huge_pages.h"
#include "io.h"
#include "key_sort.h"
#include "parallel.h"
#include "text.h"

namespace varsmith {
namespace {

std::size_t count_lines(std::string_view text) {
  std::size_t lines = 0;
  const char* p = text.data();
  const char* end = p + text.size();
#ifdef __SSE2__
  // Byte counters of line feeds, summed before any of them can overflow.
  const __m128i newline = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  auto sum = [&](__m128i counts) {
    __m128i halves = _mm_sad_epu8(counts, zero);
    lines += static_cast<std::size_t>(_mm_cvtsi128_si64(halves)) +
             static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
  };
  __m128i counts = zero;
  for (int round = 0; end - p >= 16; p += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(chunk, newline));
    if (++round == 255) sum(counts), counts = zero, round = 0;
  }
  sum(counts);
#endif
  lines += static_cast<std::size_t>(std::count(p, end, '\n'));
  return lines + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

bool printable_ascii(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte > ' ' && byte < 0x7F;
}

// trim, for texts that nearly always start and end with a printable ASCII
// byte, which no trimming removes.
std::string_view trim_ends(std::string_view text) {
  if (!text.empty() && printable_ascii(text.front()) && printable_ascii(text.back())) return text;
  return trim(text);
}

std::string_view without_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The first byte `a` or `b` in [p, end), or `end`. Lines are short: an
// inline scan sixteen bytes at a time beats a call to memchr.
template <char a, char b>
const char* find_either(const char* p, const char* end) {
#ifdef __SSE2__
  const __m128i first = _mm_set1_epi8(a), second = _mm_set1_epi8(b);
  for (; end - p >= 16; p += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    int mask = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, first), _mm_cmpeq_epi8(chunk, second)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  while (p != end && *p != a && *p != b) ++p;
  return p;
}

const char* find_equals_or_newline(const char* p, const char* end) {
  return find_either<'=', '\n'>(p, end);
}

// The first '=' at or after `offset`, for a line known to hold one.
std::size_t equals_from(std::string_view text, std::size_t offset) {
  const char* equals = find_either<'=', '='>(text.data() + offset, text.data() + text.size());
  return static_cast<std::size_t>(equals - text.data());
}

// The line that starts at `offset`, found by its line feed.
std::string_view line_at(std::string_view text, std::size_t offset) {
  const char* text_end = text.data() + text.size();
  const char* newline = find_either<'\n', '\n'>(text.data() + offset, text_end);
  if (newline == text_end) return text.substr(offset);
  std::size_t end = static_cast<std::size_t>(newline - text.data());
  return without_cr(text.substr(offset, end - offset));
}

}  // namespace

// Fills the compact lists of an EnvFile; the only code that writes them.
struct EnvFileBuilder {
  static std::expected<EnvFile, EnvParseError> parse(std::string content, EnvViews views);
  static std::expected<void, EnvParseError> read_lines(std::string_view text, std::size_t from,
                                                       std::size_t to, std::uint64_t number,
                                                       std::vector<std::uint64_t>* entries,
                                                       KeyRecordBuffer* keys);
  static std::expected<void, EnvParseError> read_lines_in_halves(
      std::string_view text, std::vector<std::uint64_t>& entries);
};

std::string_view key_of(std::string_view line) {
  return trim_ends(line.substr(0, line.find('=')));
}

KeyValue key_value_of(std::string_view line) {
  std::size_t equals = line.find('=');
  return {trim_ends(line.substr(0, equals)), strip_quotes(trim_ends(line.substr(equals + 1)))};
}

std::string_view EnvEntries::line(std::size_t i) const {
  // A carriage return goes only where a line feed ends the line.
  std::size_t start = lines_[i] & kOffsetMask;
  if (i + 1 == lines_.size() && text_.back() != '\n') return text_.substr(start);
  std::size_t end = i + 1 < lines_.size() ? (lines_[i + 1] & kOffsetMask) - 1 : text_.size() - 1;
  return without_cr(text_.substr(start, end - start));
}

EnvEntry EnvEntries::operator[](std::size_t i) const {
  switch (kind(i)) {
    case LineKind::KeyValue:
      return key_value_of(line(i));
    case LineKind::Comment:
      return Comment{line(i)};
    case LineKind::Blank:
      break;
  }
  return Blank{};
}

KeyValue EnvValues::operator[](std::size_t i) const {
  // Values are mostly read in order, their lines scattered over the text.
  constexpr std::size_t kAhead = 32;
  if (i + kAhead < lines_.size()) {
    __builtin_prefetch(text_.data() + lines_[i + kAhead]);
    __builtin_prefetch(text_.data() + lines_[i + kAhead] + 63);
  }
  // The key ends at the line's first '='; only the value needs the line's end.
  std::size_t start = lines_[i];
  std::size_t equals = equals_from(text_, start);
  std::string_view value = line_at(text_, equals + 1);
  return {trim_ends(text_.substr(start, equals - start)), strip_quotes(trim_ends(value))};
}

EnvValues::iterator EnvValues::first_not_below(std::string_view key) const {
  return std::lower_bound(begin(), end(), key,
                          [](const KeyValue& kv, std::string_view k) { return kv.key < k; });
}

std::optional<std::string_view> EnvFile::find(std::string_view key) const {
  auto it = values.first_not_below(key);
  if (it == values.end() || it->key != key) return std::nullopt;
  return it->value;
}

std::string_view strip_quotes(std::string_view value) {
  if (value.size() < 2) return value;
  char first = value.front();
  if ((first == '"' || first == '\'') && value.back() == first) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Reads the lines of text[from, to), where `from` starts a line and `to`
// starts one or ends the text, numbering them on from `number`: each line's
// offset and kind go to `entries` and each pair's key record to `keys`, where
// given. Fails with the first malformed line.
std::expected<void, EnvParseError> EnvFileBuilder::read_lines(std::string_view text,
                                                              std::size_t from, std::size_t to,
                                                              std::uint64_t number,
                                                              std::vector<std::uint64_t>* entries,
                                                              KeyRecordBuffer* keys) {
  auto add = [&](std::size_t offset, LineKind kind) {
    if (entries) entries->push_back(offset | std::uint64_t(kind) << EnvEntries::kKindShift);
  };
  std::size_t offset = from;
  const char* const end = text.data() + to;
  while (offset < to) {
    ++number;
    const char* start = text.data() + offset;
    // Most lines start with their key: a printable ASCII byte that is not '#'
    // or '=' needs no trimming in front, cannot begin a blank or a comment
    // line, and makes the key non-empty. One scan finds the '=', and only the
    // key's last byte can call for trimming.
    if (auto first = static_cast<unsigned char>(*start);
        first > ' ' && first < 0x7F && first != '#' && first != '=') {
      const char* equals = find_equals_or_newline(start, end);
      if (equals != end && *equals == '=') {
        std::string_view key(start, static_cast<std::size_t>(equals - start));
        if (auto last = static_cast<unsigned char>(key.back()); last <= ' ' || last >= 0x7F) {
          key = trim(key);
        }
        const char* newline = find_either<'\n', '\n'>(equals + 1, end);
        add(offset, LineKind::KeyValue);
        if (keys) keys->push_back(key_record(key, offset));
        offset = newline == end ? to : static_cast<std::size_t>(newline - text.data()) + 1;
        continue;
      }
      // No '=' on the line: the general path below reports it.
    }
    const void* newline = std::memchr(start, '\n', to - offset);
    std::size_t length =
        newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) : to - offset;
    std::string_view line(start, length);
    if (newline) line = without_cr(line);
    std::size_t line_offset = offset;
    offset += length + 1;

    std::string_view trimmed = trim(line);
    if (trimmed.empty()) {
      add(line_offset, LineKind::Blank);
      continue;
    }
    if (trimmed.front() == '#') {
      add(line_offset, LineKind::Comment);
      continue;
    }
    std::size_t equals = line.find('=');
    std::string_view key =
        equals == std::string_view::npos ? std::string_view{} : trim(line.substr(0, equals));
    if (key.empty()) {
      return std::unexpected(InvalidLine{number, std::string(line)});
    }
    add(line_offset, LineKind::KeyValue);
    if (keys) keys->push_back(key_record(key, line_offset));
  }
  return {};
}

// The line list alone of a large text, read in two halves at once, split
// after the line feed nearest the middle; the first failure in file order wins.
std::expected<void, EnvParseError> EnvFileBuilder::read_lines_in_halves(
    std::string_view text, std::vector<std::uint64_t>& entries) {
  const void* newline = std::memchr(text.data() + text.size() / 2, '\n', text.size() / 2);
  const std::size_t middle =
      newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - text.data()) + 1
              : text.size();
  std::string_view upper = text.substr(0, middle), lower = text.substr(middle);
  bool upper_valid = false, lower_valid = false;
  std::size_t upper_lines = 0, lower_lines = 0;
  run_both(
      true, [&] { upper_valid = is_valid_utf8(upper), upper_lines = count_lines(upper); },
      [&] { lower_valid = is_valid_utf8(lower), lower_lines = count_lines(lower); });
  if (!upper_valid || !lower_valid) return std::unexpected(ReadFailed{IoError::invalid_utf8()});
  // Exact reserves: no doubling that would briefly hold twice a list.
  entries.reserve(upper_lines + lower_lines);
  std::vector<std::uint64_t> lower_entries;
  std::expected<void, EnvParseError> upper_read, lower_read;
  run_both(
      true, [&] { upper_read = read_lines(text, 0, middle, 0, &entries, nullptr); },
      [&] {
        lower_entries.reserve(lower_lines);
        lower_read = read_lines(text, middle, text.size(), upper_lines, &lower_entries, nullptr);
      });
  if (!upper_read) return upper_read;
  if (!lower_read) return lower_read;
  entries.insert(entries.end(), lower_entries.begin(), lower_entries.end());
  return {};
}

std::expected<EnvFile, EnvParseError> EnvFileBuilder::parse(std::string content, EnvViews views) {
  EnvFile file;
  file.text = std::make_unique<const std::string>(std::move(content));
  const std::string_view text = *file.text;
  file.entries.text_ = text;
  file.values.text_ = text;
  const bool want_entries = views != EnvViews::ValuesOnly;
  const bool want_values = views != EnvViews::EntriesOnly;
  std::vector<std::uint64_t>& entries = file.entries.lines_;
  // The line list alone is made on two cores for a large file; the key-ordered
  // values are made on one, as the callers that need them read two files at once.
  if (!want_values && text.size() >= kParallelBytes && have_second_core()) {
    if (auto read = read_lines_in_halves(text, entries); !read) {
      return std::unexpected(std::move(read.error()));
    }
    return file;
  }
  if (!is_valid_utf8(text)) return std::unexpected(ReadFailed{IoError::invalid_utf8()});
  // Exact reserves: no doubling that would briefly hold twice a list.
  std::size_t lines = count_lines(text);
  KeyRecordBuffer keys;
  if (want_entries) entries.reserve(lines);
  if (want_values) {
    keys = KeyRecordBuffer(lines);
    advise_huge_pages(keys.data(), lines * sizeof(KeyRecord));
  }
  if (auto read = read_lines(text, 0, text.size(), 0, want_entries ? &entries : nullptr,
                             want_values ? &keys : nullptr);
      !read) {
    return std::unexpected(std::move(read.error()));
  }

  if (want_values) {
    // Sorted once; of equal keys the last line, the one marked last, wins.
    // A key is on one line, and a line's '=' comes before its line feed.
    sort_key_records(
        keys.data(), keys.size(),
        [&](std::uint64_t id) { return key_of(text.substr(id, equals_from(text, id) - id)); },
        SameBytes{},
        [&](std::uint64_t id, int stage) {
          if (stage == 1) __builtin_prefetch(text.data() + id);
        });
    file.values.lines_ =
        KeyIds(std::move(keys), [](const KeyRecord& record) { return !same_key_as_next(record); });
  }
  return file;
}

std::expected<EnvFile, EnvParseError> parse_env_text(std::string content, EnvViews views) {
  return EnvFileBuilder::parse(std::move(content), views);
}

std::expected<EnvFile, EnvParseError> parse_env_file(const std::string& path, EnvViews views) {
  auto content = read_file(path);
  if (!content) return std::unexpected(ReadFailed{content.error()});
  return parse_env_text(std::move(*content), views);
}

}  // namespace varsmith
