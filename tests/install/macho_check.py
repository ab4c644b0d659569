"""Reads what macOS's loader reads of a 64-bit Mach-O program, from its load
commands, and prints it, one fact a line, for a test to compare whole:

    architecture arm64
    file type executable
    platform macos, lowest version 11.0
    loads /usr/lib/libSystem.B.dylib
    code signature ad-hoc, identifier varsmith, its page hashes match

An arm64 program that carries no valid signature is refused by macOS, so the
signature's page hashes are checked against the file itself: a program
changed after it was signed (stripped, for one) no longer matches.
Usage: macho_check.py PROGRAM"""

import hashlib
import struct
import sys

MH_MAGIC_64 = 0xFEEDFACF
CPU_TYPES = {0x0100000C: "arm64", 0x01000007: "x86_64"}
FILE_TYPES = {2: "executable", 6: "dynamic library", 8: "bundle"}
PLATFORMS = {1: "macos", 2: "ios", 3: "tvos", 4: "watchos"}
# Every command that makes the loader load a library.
LOAD_DYLIB = {0xC: "loads", 0x80000018: "loads weakly", 0x8000001F: "re-exports",
              0x20: "loads lazily", 0x80000023: "loads upward"}
LC_CODE_SIGNATURE = 0x1D
LC_BUILD_VERSION = 0x32
LC_VERSION_MIN_MACOSX = 0x24
# The signature's blobs are big-endian, whatever the program's order.
CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CS_ADHOC = 0x2
HASHES = {1: "sha1", 2: "sha256"}


def version(packed):
    major, minor, patch = packed >> 16, (packed >> 8) & 0xFF, packed & 0xFF
    return f"{major}.{minor}" + (f".{patch}" if patch else "")


def c_string(data, at):
    end = data.index(b"\0", at)
    return data[at:end].decode("utf-8", "replace")


def signature(data, offset, size):
    """What the embedded signature says, and whether its page hashes are
    those of the file."""
    blob = data[offset:offset + size]
    magic, _, count = struct.unpack_from(">III", blob, 0)
    if magic != CSMAGIC_EMBEDDED_SIGNATURE:
        return f"code signature of unknown form {magic:#x}"
    for n in range(count):
        _, at = struct.unpack_from(">II", blob, 12 + 8 * n)
        if struct.unpack_from(">I", blob, at)[0] != CSMAGIC_CODEDIRECTORY:
            continue
        (_, _, _, flags, hash_offset, ident_offset, _, code_slots, code_limit, hash_size, hash_type, _,
         page_shift) = struct.unpack_from(">IIIIIIIIIBBBB", blob, at)
        kind = "ad-hoc" if flags & CS_ADHOC else "signed"
        page = 1 << page_shift
        algorithm = HASHES.get(hash_type)
        if algorithm is None:
            return f"code signature {kind}, hashes of unknown type {hash_type}"
        mismatched = 0
        for slot in range(code_slots):
            want = blob[at + hash_offset + slot * hash_size:at + hash_offset + (slot + 1) * hash_size]
            got = hashlib.new(algorithm, data[slot * page:min((slot + 1) * page, code_limit)]).digest()
            mismatched += want != got[:hash_size]
        covered = code_slots * page >= code_limit > (code_slots - 1) * page
        verdict = ("its page hashes match" if mismatched == 0 and covered
                   else f"{mismatched} of {code_slots} page hashes differ" if covered
                   else f"its {code_slots} pages do not cover the {code_limit} bytes")
        return f"code signature {kind}, identifier {c_string(blob, at + ident_offset)}, {verdict}"
    return "code signature without a code directory"


def describe(data):
    magic, cpu, _, file_type, count, _, _, _ = struct.unpack_from("<IiiIIIII", data, 0)
    if magic != MH_MAGIC_64:
        return [f"not a 64-bit little-endian Mach-O file (magic {magic:#x})"]
    lines = [f"architecture {CPU_TYPES.get(cpu & 0xFFFFFFFF, f'cpu type {cpu:#x}')}",
             f"file type {FILE_TYPES.get(file_type, file_type)}"]
    libraries, signed = [], None
    at = 32
    for _ in range(count):
        command, size = struct.unpack_from("<II", data, at)
        if command == LC_BUILD_VERSION:
            platform, minos, _ = struct.unpack_from("<III", data, at + 8)
            lines.append(f"platform {PLATFORMS.get(platform, platform)}, lowest version {version(minos)}")
        elif command == LC_VERSION_MIN_MACOSX:
            lines.append(f"platform macos, lowest version {version(struct.unpack_from('<I', data, at + 8)[0])}")
        elif command in LOAD_DYLIB:
            libraries.append(f"{LOAD_DYLIB[command]} {c_string(data, at + struct.unpack_from('<I', data, at + 8)[0])}")
        elif command == LC_CODE_SIGNATURE:
            signed = signature(data, *struct.unpack_from("<II", data, at + 8))
        at += size
    return lines + libraries + [signed or "no code signature"]


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    print("\n".join(describe(data)))


if __name__ == "__main__":
    main()
