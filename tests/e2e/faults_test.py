"""End-to-end cases of faults around the program: standard streams that cannot
be written, and files that cannot be read. A fault never leaves a file changed
or a temporary file behind, and always ends with its own status and line."""

import errno
import os
import stat
import sys

from harness import Case, _is_sanitized, listing, os_error, run, runner


FULL = f"failed printing to stdout: {os_error(errno.ENOSPC)}\n"
PIPE = f"failed printing to stdout: {os_error(errno.EPIPE)}\n"
READ = "error: failed to parse env file: failed to read file: "
DENIED = os_error(errno.EACCES)
IS_DIR = os_error(errno.EISDIR)
NOT_REGULAR = "error: failed to write file: not a regular file, so it cannot be rewritten in place\n"
OUT_OF_MEMORY = "error: out of memory\n"

UNSORTED = "b=2\na=1\n"
# More than the stream's buffer holds, so the first write fails mid-report.
LARGE = "".join(f"key_{i:05}=value {i}\n" for i in reversed(range(5000)))


def chmod(name, mode):
    return lambda cwd: os.chmod(os.path.join(cwd, name), mode)


def kept(name, mode, content):
    """The file has its mode and, readable again, its content."""
    def check(cwd):
        path = os.path.join(cwd, name)
        actual = stat.S_IMODE(os.lstat(path).st_mode)
        if actual != mode:
            return f"{name}: mode {actual:o}, expected {mode:o}"
        os.chmod(path, 0o600)
        with open(path, "rb") as f:
            held = f.read()
        return None if held == content.encode() else f"{name} holds {held!r}"
    return check


def fifo(name):
    return lambda cwd: os.mkfifo(os.path.join(cwd, name))


def large_file(name, size):
    """Written when the case runs, so that nothing large exists before."""
    def setup(cwd):
        with open(os.path.join(cwd, name), "wb") as f:
            f.write(b"key=value\n" * (size // 10))
    return setup


def unchanged_large(name, size):
    def check(cwd):
        with open(os.path.join(cwd, name), "rb") as f:
            held = f.read()
        return None if held == b"key=value\n" * (size // 10) else f"{name} changed"
    return check


def all_of(*checks):
    def check(cwd):
        return next((p for p in (c(cwd) for c in checks) if p), None)
    return check


def symlinks(**links):
    def setup(cwd):
        for name, target in links.items():
            os.symlink(target, os.path.join(cwd, name))
    return setup


CASES = [
    # Standard output that cannot be written: status 101 and the diagnostic,
    # whichever text was on its way.
    Case("help on a full device", ["--help"], stdout_path="/dev/full", status=101, stderr=FULL),
    Case("the formatted text on a full device leaves the file alone", ["format", "a.env"],
         files={"a.env": UNSORTED}, stdout_path="/dev/full", status=101, stderr=FULL,
         after={"a.env": UNSORTED}, check=listing("a.env")),
    Case("in place with a full device: the file is rewritten, the confirmation fails",
         ["format", "--in-place", "a.env"], files={"a.env": UNSORTED}, stdout_path="/dev/full",
         status=101, stderr=FULL, after={"a.env": "A=1\nB=2\n"}, check=listing("a.env")),
    Case("help to a closed pipe", ["help", "diff"], close_stdout=True, status=101, stderr=PIPE),
    Case("a check report to a closed pipe", ["check", "s.yaml", "a.env"],
         files={"s.yaml": "A: int\n", "a.env": "A=x\n"}, close_stdout=True, status=101,
         stderr=PIPE),
    Case("a large formatted file to a closed pipe", ["format", "a.env"], files={"a.env": LARGE},
         close_stdout=True, status=101, stderr=PIPE, after={"a.env": LARGE}),

    # Standard error that cannot be written: nothing can be said, the status
    # still tells, and stdout stays empty.
    Case("an argument error with stderr on a full device", ["diff", "a.env"],
         files={"a.env": ""}, stderr_path="/dev/full", status=101),
    Case("no arguments with stderr on a full device", [], stderr_path="/dev/full", status=101),
    Case("a failure line with stderr on a full device", ["format", "--in-place", "nope.env"],
         stderr_path="/dev/full", status=101, check=listing()),

    # Files that cannot be read: the system's error, nothing created or changed.
    Case("in place on a directory", ["format", "--in-place", "d"], files={"d/a.env": UNSORTED},
         stderr=READ + IS_DIR + "\n", status=2, after={"d/a.env": UNSORTED},
         check=listing("a.env", directory="d")),
    Case("an env file that is a directory", ["check", "s.yaml", "d"],
         files={"s.yaml": "A: int\n", "d/x": ""}, status=2,
         stderr="error: env file error: failed to read file: " + IS_DIR + "\n"),
    Case("a second diff file that is a directory", ["diff", "a.env", "d"],
         files={"a.env": "", "d/x": ""}, stderr=READ + IS_DIR + "\n", status=2),
    Case("a path through a file", ["format", "--in-place", "a.env/b.env"],
         files={"a.env": UNSORTED}, stderr=READ + os_error(errno.ENOTDIR) + "\n", status=2,
         after={"a.env": UNSORTED}, check=listing("a.env")),
    Case("a symlink loop", ["diff", "loop", "loop"], setup=symlinks(loop="loop"), status=2,
         stderr=READ + os_error(errno.ELOOP) + "\n"),
    Case("in place on a dangling symlink creates nothing", ["format", "--in-place", "link"],
         setup=symlinks(link="nowhere.env"), status=2,
         stderr=READ + os_error(errno.ENOENT) + "\n", check=listing("link")),
    Case("a file name longer than the system allows", ["format", "x" * 300], status=2,
         stderr=READ + os_error(errno.ENAMETOOLONG) + "\n"),

    # Permissions, which bind only users other than root.
    Case("an unreadable schema", ["check", "s.yaml", "a.env"],
         files={"s.yaml": "A: int\n", "a.env": "A=1\n"}, setup=chmod("s.yaml", 0), status=2,
         stderr=f"error: failed to read schema file: {DENIED}\n", unprivileged_user=True),
    Case("an unreadable env file under check", ["check", "s.yaml", "a.env"],
         files={"s.yaml": "A: int\n", "a.env": "A=1\n"}, setup=chmod("a.env", 0), status=2,
         stderr=f"error: env file error: failed to read file: {DENIED}\n", unprivileged_user=True),
    Case("an unreadable second diff file", ["diff", "a.env", "b.env"],
         files={"a.env": "A=1\n", "b.env": "A=1\n"}, setup=chmod("b.env", 0o200), status=2,
         stderr=READ + DENIED + "\n", unprivileged_user=True),
    Case("in place on an unreadable file keeps its content and mode",
         ["format", "--in-place", "a.env"], files={"a.env": UNSORTED},
         setup=chmod("a.env", 0o200), status=2, stderr=READ + DENIED + "\n",
         check=kept("a.env", 0o200, UNSORTED), unprivileged_user=True),
    Case("a directory that may not be searched", ["format", "d/a.env"],
         files={"d/a.env": UNSORTED}, setup=chmod("d", 0o600), status=2,
         stderr=READ + DENIED + "\n", unprivileged_user=True),
]

# What cannot be rewritten in place is refused before anything is written,
# and never waits for a writer or a reader.
CASES += [
    Case("in place on standard input fed by a pipe", ["format", "--in-place", "/dev/stdin"],
         stdin=LARGE.encode() * 4, status=2, stderr=NOT_REGULAR),
    Case("in place on a named pipe that nobody writes", ["format", "--in-place", "p"],
         setup=fifo("p"), status=2, stderr=NOT_REGULAR, check=listing("p")),
    Case("in place on a device", ["format", "--in-place", "/dev/null"], status=2,
         stderr=NOT_REGULAR),
]

# Memory that runs out ends the run with one line, the file untouched and no
# core dump. An address-space limit cannot bind a sanitized binary.
BIG = 64 * 1024 * 1024
LIMITED = [
    Case("printing an endless device under a memory limit", ["format", "/dev/zero"],
         memory_limit=BIG // 2, status=2, stderr=OUT_OF_MEMORY),
    Case("in place on a file larger than the memory allowed", ["format", "--in-place", "a.env"],
         setup=large_file("a.env", BIG), memory_limit=BIG // 2, status=2, stderr=OUT_OF_MEMORY,
         check=all_of(unchanged_large("a.env", BIG), listing("a.env"))),
]

if __name__ == "__main__":
    limited = LIMITED
    if _is_sanitized(os.path.abspath(sys.argv[1])):
        limited = []
    elif runner():
        # The limit would bind the emulator as well, at a size it does not say.
        for case in LIMITED:
            print(f"SKIP {case.name}: under {runner()[0]} no address-space limit "
                  "reaches the program alone")
        limited = []
    run(CASES + limited)
