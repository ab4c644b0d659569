#include "core/casemap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "casemap_tables.inc"  // made by tools/gen_casemap.py

namespace varsmith {
namespace {

using casemap_tables::CaseRecord;
using casemap_tables::CaseTable;

// Index of the first byte at or after `from` that is not ASCII, or the size.
// Eight bytes at a time: text is mostly ASCII, and this loop is the hot one.
std::size_t ascii_run_end(std::string_view text, std::size_t from) {
  std::size_t i = from;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080u) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

// Copies `length` ASCII bytes with the letters from `first` to `first` + 25
// flipped in case. Branch-free so the compiler can vectorise it.
void flip_ascii(char* dst, const char* src, std::size_t length, char first) {
  for (std::size_t k = 0; k < length; ++k) {
    const unsigned char c = static_cast<unsigned char>(src[k]);
    const bool letter = static_cast<unsigned char>(c - first) < 26;
    dst[k] = static_cast<char>(c ^ (letter ? 0x20 : 0));
  }
}

struct Decoded {
  char32_t code_point;
  std::size_t length;  // 0: not a well-formed sequence
};

// Decodes the multi-byte sequence at text[i]. Callers pass valid UTF-8, but a
// malformed sequence must not read past the end: it is reported as length 0.
Decoded decode(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = byte(0);
  std::size_t length;
  char32_t code_point;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
  } else {
    return {0, 0};
  }
  if (text.size() - i < length) return {0, 0};
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return {0, 0};
    code_point = (code_point << 6) | (byte(k) & 0x3F);
  }
  return {code_point, length};
}

// Writes `c` as UTF-8 at `dst` and returns the number of bytes written.
std::size_t write_utf8(char* dst, char32_t c) {
  if (c < 0x80) {
    dst[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    dst[0] = static_cast<char>(0xC0 | (c >> 6));
    dst[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    dst[0] = static_cast<char>(0xE0 | (c >> 12));
    dst[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    dst[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  dst[0] = static_cast<char>(0xF0 | (c >> 18));
  dst[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  dst[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  dst[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

const CaseRecord& record_of(const CaseTable& table, char32_t c) {
  const std::size_t block = table.index[c >> table.shift];
  const std::size_t within = c & ((char32_t{1} << table.shift) - 1);
  return table.records[table.blocks[(block << table.shift) + within]];
}

// Replaces what `out` holds by `text` mapped, in the room `out` already has
// where it suffices. `first_ascii_to_flip` is 'a' for upper-casing and 'A'
// for lower-casing.
void map_case(std::string_view text, const CaseTable& table, char first_ascii_to_flip,
              std::string& out) {
  constexpr std::size_t kRoom = casemap_tables::kLongestMapping;
  out.clear();
  std::size_t i = 0;
  // Each round asks for room for the rest of the text at its present length
  // and writes while one more mapping surely fits; only text that grows
  // (ß to SS) needs a further round. No byte is zero-filled first.
  while (i < text.size()) {
    const std::size_t kept = out.size();
    out.resize_and_overwrite(kept + (text.size() - i) + kRoom, [&](char* buf, std::size_t size) {
      std::size_t n = kept;
      while (i < text.size() && size - n >= kRoom) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
          const std::size_t run = std::min(ascii_run_end(text, i) - i, size - n);
          flip_ascii(buf + n, text.data() + i, run, first_ascii_to_flip);
          n += run;
          i += run;
          continue;
        }
        const Decoded d = decode(text, i);
        if (d.length == 0) {  // malformed: pass the byte through unchanged
          buf[n++] = text[i++];
          continue;
        }
        const CaseRecord& record =
            d.code_point < table.limit ? record_of(table, d.code_point) : table.records[0];
        if (record.length != 0) {
          std::memcpy(buf + n, table.side + record.offset, record.length);
          n += record.length;
        } else if (record.delta == 0) {
          std::memcpy(buf + n, text.data() + i, d.length);
          n += d.length;
        } else {
          n += write_utf8(buf + n, static_cast<char32_t>(static_cast<std::int32_t>(d.code_point) +
                                                         record.delta));
        }
        i += d.length;
      }
      return n;
    });
  }
}

}  // namespace

std::string to_upper(std::string_view text) {
  std::string out;
  to_upper(text, out);
  return out;
}

void to_upper(std::string_view text, std::string& out) {
  map_case(text, casemap_tables::kUpper, 'a', out);
}

std::string to_lower(std::string_view text) {
  std::string out;
  map_case(text, casemap_tables::kLower, 'A', out);
  return out;
}

std::string_view casemap_unicode_version() {
  return casemap_tables::kUnicodeVersion;
}

}  // namespace varsmith
