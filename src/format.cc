#include "format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "casemap.h"
#include "file_replace.h"
#include "text.h"

namespace varsmith {
namespace {

// A key/value line ready for output. Its comment and blank lines are the
// entries in [first_line, line): they travel with it when it is sorted.
struct Pair {
  std::string_view key;  // upper-cased
  std::string_view value;
  std::size_t first_line;
  std::size_t line;
  std::uint64_t prefix;  // the key's first eight bytes: most comparisons end here
};

// Where a key that upper-casing changed was written in the arena. Views into
// the arena are made only once it has stopped growing.
struct MovedKey {
  std::size_t pair;
  std::size_t offset;
  std::size_t size;
};

enum class KeyCase { Upper, AsciiLower, NonAscii };

KeyCase classify_key(std::string_view key) {
  bool lower = false;
  for (char c : key) {
    if (static_cast<unsigned char>(c) >= 0x80) return KeyCase::NonAscii;
    lower |= c >= 'a' && c <= 'z';
  }
  return lower ? KeyCase::AsciiLower : KeyCase::Upper;
}

// Appends the upper-cased `key` to `arena` and returns its size there.
std::size_t append_upper(std::string& arena, std::string_view key, KeyCase kind) {
  if (kind == KeyCase::NonAscii) {
    std::string upper = to_upper(key);
    arena += upper;
    return upper.size();
  }
  std::size_t start = arena.size();
  arena += key;
  for (std::size_t i = start; i < arena.size(); ++i) {
    if (arena[i] >= 'a' && arena[i] <= 'z') arena[i] = static_cast<char>(arena[i] - 'a' + 'A');
  }
  return key.size();
}

// The text of a comment or blank line as written out.
std::string_view line_text(const EnvEntry& entry) {
  if (const auto* comment = std::get_if<Comment>(&entry)) return comment->text;
  return {};
}

char* put(char* out, std::string_view text) {
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* put_lines(char* out, const std::vector<EnvEntry>& entries, std::size_t begin,
                std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    out = put(out, line_text(entries[i]));
    *out++ = '\n';
  }
  return out;
}

// The first eight bytes of `key` as one number, zeros after its end: where
// two prefixes differ, they order the keys as their bytes do.
std::uint64_t key_prefix(std::string_view key) {
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    prefix = prefix << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
  }
  return prefix;
}

}  // namespace

std::string format_entries(const std::vector<EnvEntry>& entries) {
  std::size_t pair_count = 0;
  for (const EnvEntry& entry : entries) pair_count += std::holds_alternative<KeyValue>(entry);
  std::vector<Pair> pairs;
  pairs.reserve(pair_count);
  std::string arena;  // the upper-cased keys that differ from the parsed ones
  std::vector<MovedKey> moved;

  // With no pair at all, every line is header; otherwise the header ends at
  // the first pair and the trailing lines start after the last one.
  std::size_t header_end = entries.size();
  std::size_t pending_from = entries.size();
  std::size_t size = 0;  // of the formatted text
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto* kv = std::get_if<KeyValue>(&entries[i]);
    if (!kv) {
      size += line_text(entries[i]).size() + 1;
      continue;
    }
    if (pairs.empty()) header_end = pending_from = i;
    Pair pair{kv->key, trim(kv->value), pending_from, i, 0};
    if (KeyCase kind = classify_key(kv->key); kind != KeyCase::Upper) {
      std::size_t offset = arena.size();
      std::size_t key_size = append_upper(arena, kv->key, kind);
      moved.push_back({pairs.size(), offset, key_size});
      pair.key = {};  // set below, once the arena has stopped growing
      size += key_size;
    }
    size += pair.key.size() + 1 + pair.value.size() + 1;
    pairs.push_back(pair);
    pending_from = i + 1;
  }
  for (const MovedKey& key : moved) {
    pairs[key.pair].key = std::string_view(arena).substr(key.offset, key.size);
  }

  for (Pair& pair : pairs) pair.prefix = key_prefix(pair.key);
  auto by_key = [](const Pair& a, const Pair& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return key_less(a.key, b.key);
  };
  if (!std::is_sorted(pairs.begin(), pairs.end(), by_key)) {
    std::stable_sort(pairs.begin(), pairs.end(), by_key);
  }

  std::string text;
  text.resize_and_overwrite(size, [&](char* out, std::size_t) {
    char* start = out;
    out = put_lines(out, entries, 0, header_end);
    for (const Pair& pair : pairs) {
      out = put_lines(out, entries, pair.first_line, pair.line);
      out = put(out, pair.key);
      *out++ = '=';
      out = put(out, pair.value);
      *out++ = '\n';
    }
    out = put_lines(out, entries, pending_from, entries.size());
    return static_cast<std::size_t>(out - start);
  });
  return text;
}

std::expected<bool, AppError> run_format(const std::string& file, bool in_place, StdStream& out) {
  auto env = parse_env_file(file, EnvViews::EntriesOnly);
  if (!env) return std::unexpected(FormatError{FormatParseFailed{std::move(env.error())}});
  std::string text = format_entries(env->entries);
  if (!in_place) {
    out.write(text);
    return true;
  }
  if (auto replaced = replace_file(file, text, *env->text); !replaced) {
    return std::unexpected(FormatError{WriteFailed{replaced.error()}});
  }
  out.write("Formatted: " + to_utf8_lossy(file) + "\n");
  return true;
}

}  // namespace varsmith
