"""End-to-end cases of `varsmith diff`."""

import errno
import os

from harness import Case, os_error, run

ARROW = "\u2192"

# Over 8 MB, for the order of work on large files too.
LARGE = "".join(f"KEY_{i:07}=value {i}\n" for i in range(450_000))
assert len(LARGE) > 8 << 20


STDIN_PATH = "/dev/stdin is a POSIX name: Windows has no path for standard input"


def fifo(name):
    """A FIFO with no writer: a run that opened it for reading would hang."""
    return lambda cwd: os.mkfifo(os.path.join(cwd, name))


def never_opened(name, first, line, content):
    """Cases whose first file fails at `line`, with `name` ("fifo" or "dir")
    as the second file: opening it would hang or change the error."""
    return Case(f"the first file fails at line {line} of {first.count(chr(10))}: "
                f"the second, a {name}, is never opened", ["diff", "a.env", name],
                files={"a.env": first, **({"dir/x": ""} if name == "dir" else {})},
                setup=fifo(name) if name == "fifo" else None, status=2,
                stderr=f"error: failed to parse env file: invalid line format at line {line}: "
                       f"{content}\n")


def diff(name, a, b, stdout, flags=(), status=0, stderr=""):
    return Case(name, ["diff", *flags, "a.env", "b.env"], files={"a.env": a, "b.env": b},
                stdout=stdout, status=status, stderr=stderr)


CASES = [
    diff("two empty files", "", "", "Files are identical\n"),
    diff("only comments and blanks", "# a\n\n", "\n# b\n  \n", "Files are identical\n"),
    diff("order, comments, spacing and quotes do not count",
         "B=2\n# c\nA = 1\n", "A=\"1\"\n\n  B=2  \n", "Files are identical\n"),
    diff("the last value of a key counts", "A=1\nA=2\n", "A=2\n", "Files are identical\n"),
    diff("keys are case-sensitive, upper case first", "a=1\n", "A=1\n",
         "+ A=1\n- a=1\n\n2 difference(s) found\n"),
    diff("added, removed and changed in key order",
         "B=1\nC=1\nD=old\n", "A=1\nC=1\nD=new\n",
         f"+ A=1\n- B=1\n~ D: old {ARROW} new\n\n3 difference(s) found\n"),
    diff("AB sorts before A_B", "AB=1\n", "A_B=1\n",
         "- AB=1\n+ A_B=1\n\n2 difference(s) found\n"),
    diff("one difference", "A=1\n", "", "- A=1\n\n1 difference(s) found\n"),
    diff("empty old and new values", "A=\nB=x\n", "A=y\nB=\n",
         f"~ A:  {ARROW} y\n~ B: x {ARROW} \n\n2 difference(s) found\n"),
    diff("empty added value", "", "A=\n", "+ A=\n\n1 difference(s) found\n"),
    diff("redact hides values only", "B=1\nC=1\nD=old\n", "A=1\nC=1\nD=new\n",
         "+ A\n- B\n~ D\n\n3 difference(s) found\n", flags=["--redact"]),
    diff("redact on identical files", "A=1\n", "A=1\n", "Files are identical\n", flags=["--redact"]),
    Case("missing first file: the second is never read", ["diff", "nope.env", "also-missing.env"],
         stderr="error: failed to parse env file: failed to read file: "
                f"{os_error(errno.ENOENT)}\n", status=2),
    Case("missing second file", ["diff", "a.env", "nope.env"], files={"a.env": "A=1\n"},
         stderr="error: failed to parse env file: failed to read file: "
                f"{os_error(errno.ENOENT)}\n", status=2),
    diff("both bad: only the first error", "one\n", "# x\n\ntwo\n", "", status=2,
         stderr="error: failed to parse env file: invalid line format at line 1: one\n"),
    diff("bad line in the second file", "A=1\n", "# x\n\noops\n", "", status=2,
         stderr="error: failed to parse env file: invalid line format at line 3: oops\n"),
    diff("line numbers above nine", "A=1\n", "\n" * 11 + "twelve\n", "", status=2,
         stderr="error: failed to parse env file: invalid line format at line 12: twelve\n"),
    diff("invalid UTF-8", "A=\xff".encode("latin-1"), "", "", status=2,
         stderr="error: failed to parse env file: failed to read file: "
                "stream did not contain valid UTF-8\n"),
    Case("a directory cannot be read", ["diff", "d", "a.env"], files={"d/x": ""},
         stderr="error: failed to parse env file: failed to read file: "
                f"{os_error(errno.EISDIR)}\n", status=2),
    *[never_opened(name, first, line, content)
      for name in ("fifo", "dir")
      for first, line, content in (("bad\nA=1\n", 1, "bad"), ("bad\n" + LARGE, 1, "bad"),
                                   (LARGE + "bad\n", 450_001, "bad"))],
    Case("a large first file that parses, then a directory", ["diff", "a.env", "dir"],
         files={"a.env": LARGE, "dir/x": ""}, status=2,
         stderr="error: failed to parse env file: failed to read file: "
                f"{os_error(errno.EISDIR)}\n"),
    Case("process substitution and pipes are read to the end", ["diff", "/dev/stdin", "b.env"],
         not_on_windows=STDIN_PATH,
         stdin=b"A=1\nB=2\n", files={"b.env": "A=1\n"},
         stdout="- B=2\n\n1 difference(s) found\n"),
]

if __name__ == "__main__":
    run(CASES)
