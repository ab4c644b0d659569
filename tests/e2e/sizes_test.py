"""End-to-end cases of sizes and times past what 32 bits hold: a file dated
after January 2038, a file larger than the whole address space of a 32-bit
process, and inputs whose buffers or line lists would pass the largest size
a container may have. On every build each ends as it should: the file read,
or one "out of memory" line with status 2 and nothing written; never an
abort. The memory limit is set on the process, as `ulimit -v` would."""

import os
import subprocess

from harness import Case, listing, run

MEMORY = 512 * 1024 * 1024
OUT_OF_MEMORY = "error: out of memory\n"
UNSORTED = "b=2\na=1\n"
SORTED = "A=1\nB=2\n"
DATE_2040 = "2040-01-01 00:00:00 UTC"


def dated(name, date):
    """Sets the file's times as `touch -d` does."""
    def setup(cwd):
        subprocess.run(["touch", "-d", date, os.path.join(cwd, name)], check=True)
    return setup


def mtime_kept(name, date):
    def check(cwd):
        expected = subprocess.run(["date", "-d", date, "+%s"], capture_output=True, text=True,
                                  check=True).stdout.strip()
        actual = str(int(os.stat(os.path.join(cwd, name)).st_mtime))
        return None if actual == expected else f"{name} dated {actual}, expected {expected}"
    return check


def sparse(name, size):
    """A file of `size` bytes that occupies next to nothing on disk."""
    def setup(cwd):
        with open(os.path.join(cwd, name), "wb") as f:
            f.truncate(size)
    return setup


def blank_lines(name, count):
    def setup(cwd):
        with open(os.path.join(cwd, name), "wb") as f:
            f.write(b"\n" * count)
    return setup


CASES = [
    # A 32-bit time_t ends in January 2038; such a file must not be refused.
    Case("format prints a file dated 2040", ["format", "a.env"], files={"a.env": UNSORTED},
         setup=dated("a.env", DATE_2040), stdout=SORTED),
    Case("check reads a schema and an env file dated 2040", ["check", "s.yaml", "a.env"],
         files={"s.yaml": "A: int\n", "a.env": "A=1\n"},
         setup=lambda cwd: [dated(n, DATE_2040)(cwd) for n in ("s.yaml", "a.env")],
         stdout="\u2713 validation passed\n"),
    Case("format in place rewrites a file dated 2040", ["format", "--in-place", "a.env"],
         files={"a.env": UNSORTED}, setup=dated("a.env", DATE_2040),
         stdout="Formatted: a.env\n", after={"a.env": SORTED}, check=listing("a.env")),
    Case("an already formatted file dated 2040 keeps its date", ["format", "--in-place", "a.env"],
         files={"a.env": SORTED}, setup=dated("a.env", DATE_2040),
         stdout="Formatted: a.env\n", after={"a.env": SORTED},
         check=mtime_kept("a.env", DATE_2040)),
    # Larger than 4 GiB: its size does not fit a 32-bit size_t, nor, without
    # large-file support, a 32-bit off_t.
    Case("a sparse file over 4 GiB runs out of memory cleanly", ["format", "big.env"],
         setup=sparse("big.env", 5 * 1024**3), memory_limit=MEMORY, status=2,
         stderr=OUT_OF_MEMORY),
    Case("a sparse file over 4 GiB in place runs out of memory and is kept",
         ["format", "--in-place", "big.env"], setup=sparse("big.env", 5 * 1024**3),
         memory_limit=MEMORY, status=2, stderr=OUT_OF_MEMORY, check=listing("big.env")),
    # More lines than a 32-bit process can hold the list of: the list is
    # reserved to the line count.
    Case("blank lines beyond the memory allowed", ["format", "blank.env"],
         setup=blank_lines("blank.env", 120 * 1000 * 1000), memory_limit=MEMORY, status=2,
         stderr=OUT_OF_MEMORY),
    Case("blank lines beyond the memory allowed, compared", ["diff", "blank.env", "blank.env"],
         setup=blank_lines("blank.env", 120 * 1000 * 1000), memory_limit=MEMORY, status=2,
         stderr=OUT_OF_MEMORY),
    # Through a pipe the buffer grows by doubling, up to the largest size a
    # string may have and no further. The limit leaves a 32-bit process room
    # to hold half of that size and ask for all of it; a 64-bit one runs out
    # of the memory allowed first.
    Case("a huge standard input runs out of memory cleanly", ["format", "/dev/stdin"],
         stdin=b"\n" * (1100 * 1000 * 1000), memory_limit=1024**3, status=2,
         stderr=OUT_OF_MEMORY),
]

if __name__ == "__main__":
    run(CASES)
