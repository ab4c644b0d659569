#!/usr/bin/env python3
"""Writes the C++ case-mapping tables that src/core/casemap.cc includes.

Usage: gen_casemap.py UnicodeData.txt SpecialCasing.txt OUTPUT
       gen_casemap.py --check UnicodeData.txt SpecialCasing.txt TABLES

The tables are generated once, for one pinned Unicode version, and checked in
as src/core/casemap_tables.inc, so that every build of a release gives the same
output whatever the build machine has installed. To move to another version,
run this on that version's files and commit the result. With --check, the
tables are generated in memory and compared with TABLES: status 0 if they are
the same, 1 if they differ, 77 (and a line saying why) if the data files are
missing or of another Unicode version than TABLES.

The full upper- and lower-case mapping of a code point is its unconditional
entry in SpecialCasing.txt if it has one, else its simple mapping in
UnicodeData.txt, else the code point itself. Entries of SpecialCasing.txt with
a condition list (language tags, Final_Sigma, After_I, ...) are locale or
context rules and are left out on purpose.

Each direction becomes a two-stage table: the code point's block number picks
a block of record numbers from a deduplicated pool, and the record holds
either a delta to add to the code point or the place of a multi-character
mapping, stored as UTF-8, in a side table of unsigned bytes (so the tables
compile the same whether plain char is signed or not). Code points at or above
the table's limit map to themselves. Only the Python standard library is used.
"""

import os
import sys

MAX_CODE_POINT = 0x10FFFF
SHIFTS = range(3, 11)  # block sizes 8 .. 1024 code points


def parse_code_points(field):
    return [int(part, 16) for part in field.split()]


def read_unicode_data(path):
    """Simple mappings: {code point: [mapped]} for upper and lower."""
    upper, lower = {}, {}
    with open(path, encoding="utf-8") as data:
        for line in data:
            fields = line.rstrip("\n").split(";")
            if len(fields) != 15:
                raise SystemExit(f"{path}: unexpected line: {line!r}")
            code = int(fields[0], 16)
            # Ranges (<CJK Ideograph, First> ...) carry no case mappings.
            if fields[12]:
                upper[code] = [int(fields[12], 16)]
            if fields[13]:
                lower[code] = [int(fields[13], 16)]
    return upper, lower


def read_special_casing(path):
    """Unconditional full mappings and the file's Unicode version."""
    upper, lower = {}, {}
    version = None
    with open(path, encoding="utf-8") as data:
        for line in data:
            if version is None and line.startswith("# SpecialCasing-"):
                version = line.split("-", 1)[1].strip().removesuffix(".txt")
            body = line.split("#", 1)[0].strip()
            if not body:
                continue
            fields = [field.strip() for field in body.split(";")]
            # code; lower; title; upper; [condition_list;] -> 5 or 6 fields.
            if len(fields) not in (5, 6):
                raise SystemExit(f"{path}: unexpected line: {line!r}")
            if len(fields) == 6 and fields[4]:
                continue  # conditional: a locale or context rule
            code = int(fields[0], 16)
            lower[code] = parse_code_points(fields[1])
            upper[code] = parse_code_points(fields[3])
    if version is None:
        raise SystemExit(f"{path}: no version line")
    return upper, lower, version


def utf8(code_points):
    return "".join(chr(c) for c in code_points).encode("utf-8")


class Direction:
    """The records and the two stages of one mapping direction."""

    def __init__(self, name, simple, special):
        full = dict(simple)
        full.update(special)
        self.name = name
        self.records = [(0, 0, 0)]  # record 0: the code point itself
        self.side = bytearray()
        record_of = {(0, 0, 0): 0}
        side_of = {}
        self.record_per_code_point = {}
        for code, mapped in sorted(full.items()):
            if mapped == [code]:
                continue
            if len(mapped) == 1:
                record = (mapped[0] - code, 0, 0)
            else:
                text = utf8(mapped)
                if text not in side_of:
                    side_of[text] = len(self.side)
                    self.side += text
                record = (0, side_of[text], len(text))
            if record not in record_of:
                record_of[record] = len(self.records)
                self.records.append(record)
            self.record_per_code_point[code] = record_of[record]
        if len(self.records) > 256:
            raise SystemExit(f"{name}: {len(self.records)} records do not fit in one byte")
        if len(self.side) > 0xFFFF:
            raise SystemExit(f"{name}: side string too long for 16-bit offsets")
        self.choose_stages()

    def stages(self, shift):
        size = 1 << shift
        end = max(self.record_per_code_point) + 1
        limit = (end + size - 1) // size * size
        index, blocks, block_of = [], [], {}
        for start in range(0, limit, size):
            block = tuple(self.record_per_code_point.get(c, 0) for c in range(start, start + size))
            if block not in block_of:
                block_of[block] = len(block_of)
                blocks.extend(block)
            index.append(block_of[block])
        return limit, index, blocks

    def choose_stages(self):
        best = None
        for shift in SHIFTS:
            limit, index, blocks = self.stages(shift)
            if max(index) > 0xFFFF:
                continue
            cost = 2 * len(index) + len(blocks)
            if best is None or cost < best[0]:
                best = (cost, shift, limit, index, blocks)
        _, self.shift, self.limit, self.index, self.blocks = best

    def emit(self, out):
        prefix = f"k{self.name}"
        out.append(f"inline constexpr std::uint16_t {prefix}Index[] = {{")
        out.extend(wrap(str(n) for n in self.index))
        out.append("};")
        out.append(f"inline constexpr std::uint8_t {prefix}Blocks[] = {{")
        out.extend(wrap(str(n) for n in self.blocks))
        out.append("};")
        out.append(f"inline constexpr CaseRecord {prefix}Records[] = {{")
        out.extend(wrap("{%d, %d, %d}" % record for record in self.records))
        out.append("};")
        out.append(f"inline constexpr unsigned char {prefix}Side[] = {{")
        out.extend(wrap(f"0x{b:02X}" for b in self.side))
        out.append("    0};")
        out.append(f"inline constexpr CaseTable {prefix}{{{self.shift}, 0x{self.limit:X}, "
                   f"{prefix}Index, {prefix}Blocks, {prefix}Records, {prefix}Side}};")
        out.append(f"static_assert(sizeof({prefix}Index) / sizeof({prefix}Index[0]) == "
                   f"(0x{self.limit:X} >> {self.shift}));")
        out.append("")


def wrap(items, width=100):
    lines, line = [], "   "
    for item in items:
        if len(line) + len(item) + 2 > width:
            lines.append(line)
            line = "   "
        line += " " + item + ","
    if line.strip():
        lines.append(line)
    return lines


def pinned_version(path):
    """The Unicode version that the checked-in tables at `path` were made from."""
    with open(path, encoding="utf-8") as tables:
        for line in tables:
            if line.startswith("inline constexpr char kUnicodeVersion[] = "):
                return line.split('"')[1]
    raise SystemExit(f"{path}: no kUnicodeVersion line")


def main(argv):
    check = len(argv) == 5 and argv[1] == "--check"
    if check:
        argv = argv[:1] + argv[2:]
    if len(argv) != 4:
        raise SystemExit("usage: gen_casemap.py [--check] UnicodeData.txt SpecialCasing.txt OUTPUT")
    if check:
        for data_file in argv[1:3]:
            if not os.path.exists(data_file):
                print(f"skipped: {data_file} not found (Debian package unicode-data)")
                return 77
    simple_upper, simple_lower = read_unicode_data(argv[1])
    special_upper, special_lower, version = read_special_casing(argv[2])
    upper = Direction("Upper", simple_upper, special_upper)
    lower = Direction("Lower", simple_lower, special_lower)

    out = [
        f"// Generated by tools/gen_casemap.py from UnicodeData.txt and SpecialCasing.txt of",
        f"// Unicode {version}; do not edit. Full case mappings without locale or context rules.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace varsmith::casemap_tables {",
        "",
        f'inline constexpr char kUnicodeVersion[] = "{version}";',
        "",
        "// A mapping: `delta` added to the code point, or, when `length` is not 0,",
        "// `length` bytes of UTF-8 at `offset` in the table's side string.",
        "struct CaseRecord {",
        "  std::int32_t delta;",
        "  std::uint16_t offset;",
        "  std::uint8_t length;",
        "};",
        "",
        "// Code point c below `limit` maps by records[blocks[(index[c >> shift] << shift) +",
        "// (c & ((1 << shift) - 1))]]; every other code point maps to itself.",
        "struct CaseTable {",
        "  unsigned shift;",
        "  char32_t limit;",
        "  const std::uint16_t* index;",
        "  const std::uint8_t* blocks;",
        "  const CaseRecord* records;",
        "  const unsigned char* side;",
        "};",
        "",
    ]
    upper.emit(out)
    lower.emit(out)
    longest = max(4, *(record[2] for record in upper.records + lower.records))
    out.append("// The most bytes that one code point maps to.")
    out.append(f"inline constexpr unsigned kLongestMapping = {longest};")
    out.append("")
    out.append("}  // namespace varsmith::casemap_tables")
    text = "\n".join(out) + "\n"
    if not check:
        with open(argv[3], "w", encoding="utf-8") as target:
            target.write(text)
        return 0
    pinned = pinned_version(argv[3])
    if version != pinned:
        print(f"skipped: the data files are Unicode {version}, the tables are pinned to {pinned}")
        return 77
    with open(argv[3], encoding="utf-8") as tables:
        if tables.read() == text:
            print(f"the tables match Unicode {version} in {argv[1]} and {argv[2]}")
            return 0
    print(f"{argv[3]} differs from what Unicode {version} in {argv[1]} and {argv[2]} gives: "
          f"regenerate it with tools/gen_casemap.py")
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
