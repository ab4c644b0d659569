"""End-to-end cases of what a Windows build must get right and a POSIX one
too: names beyond ASCII, bytes that a text mode would change, a read-only
file (on Windows it binds every user, an administrator too), a missing
directory and a directory named as a file. For a Windows build, also a name
that holds a lone UTF-16 surrogate, which only a Windows parent can hand
over (tests/windows/run_wide.cc starts the program with it)."""

import errno
import os
import stat
import subprocess
import sys
import tempfile

from harness import WINDOWS, Case, listing, os_error, run, runner, windows_error_text

NAME = "\u00e9t\u00e9 \u20ac.env"
# Windows names a missing directory in a path ERROR_PATH_NOT_FOUND.
NO_DIRECTORY = f"{windows_error_text(3)} (os error 3)" if WINDOWS else os_error(errno.ENOENT)
# The same words on Windows and under Wine, whose message table lacks them.
IS_A_DIRECTORY = ("An operation is not supported on a directory. (os error 336)" if WINDOWS
                  else os_error(errno.EISDIR))
READ = "error: failed to parse env file: failed to read file: "


def read_only(name):
    return lambda cwd: os.chmod(os.path.join(cwd, name), stat.S_IRUSR | stat.S_IRGRP)


CASES = [
    Case("a name beyond ASCII, read", ["format", NAME], files={NAME: "b=1\na=2\n"},
         stdout="A=2\nB=1\n"),
    Case("a name beyond ASCII, rewritten in place", ["format", "--in-place", NAME],
         files={NAME: "b=1\na=2\n"}, stdout=f"Formatted: {NAME}\n",
         after={NAME: "A=2\nB=1\n"}, check=listing(NAME)),
    Case("two names beyond ASCII compared", ["diff", NAME, "\u00df.env"],
         files={NAME: "A=1\n", "\u00df.env": "A=2\n"},
         stdout="~ A: 1 \u2192 2\n\n1 difference(s) found\n"),
    # A CTRL-Z is content, not the end of the file.
    Case("CTRL-Z is content", ["format", "a.env"], files={"a.env": b"B=2\x1a\na=1\n"},
         stdout=b"A=1\nB=2\x1a\n"),
    Case("CTRL-Z is content in place", ["format", "--in-place", "a.env"],
         files={"a.env": b"B=2\x1a\na=1\n"}, stdout="Formatted: a.env\n",
         after={"a.env": b"A=1\nB=2\x1a\n"}),
    Case("a read-only file is refused and kept", ["format", "--in-place", "a.env"],
         files={"a.env": "b=1\na=2\n"}, setup=read_only("a.env"), status=2,
         stderr=f"error: failed to write file: {os_error(errno.EACCES)}\n",
         after={"a.env": "b=1\na=2\n"}, check=listing("a.env"), unprivileged_user=not WINDOWS),
    Case("a missing directory", ["format", "--in-place", "nowhere/a.env"], status=2,
         stderr=f"error: failed to parse env file: failed to read file: {NO_DIRECTORY}\n",
         check=listing()),
    Case("a directory named as the file to format", ["format", "d"], files={"d/a.env": ""},
         status=2, stderr=f"{READ}{IS_A_DIRECTORY}\n"),
    Case("a directory named as the second file to compare", ["diff", "a.env", "d"],
         files={"a.env": "A=1\n", "d/a.env": ""}, status=2, stderr=f"{READ}{IS_A_DIRECTORY}\n"),
    Case("a directory named as the schema", ["check", "d", "a.env"],
         files={"a.env": "A=1\n", "d/a.env": ""}, status=2,
         stderr=f"error: failed to read schema file: {IS_A_DIRECTORY}\n"),
]


def windows_path(path):
    """The name Wine gives a path of this system."""
    return "Z:" + path.replace("/", "\\")


# Lone surrogates in a name, written as run_wide reads them: the directory
# part is taken away by the name's own "..", so the file opened is a.env, and
# the name is shown as given, one U+FFFD for each lone surrogate.
SURROGATE_CASES = [
    ("a lone high surrogate", "\\uD800\\..\\a.env", "\ufffd\\..\\a.env"),
    ("a lone low surrogate after a letter", "x\\uDFFF\\..\\a.env", "x\ufffd\\..\\a.env"),
    ("two lone surrogates in the wrong order", "\\uDC00\\uD800\\..\\a.env",
     "\ufffd\ufffd\\..\\a.env"),
    ("a lone surrogate before a pair", "\\uD83D\\uD83D\\uDE00\\..\\a.env",
     "\ufffd\U0001F600\\..\\a.env"),
]


def run_surrogate_cases(binary):
    """Each case as a Windows parent runs it; returns the number that failed."""
    starter = os.path.join(os.path.dirname(binary), "run_wide.exe")
    failures = 0
    for name, argument, shown in SURROGATE_CASES:
        with tempfile.TemporaryDirectory(prefix="varsmith-e2e-") as cwd:
            with open(os.path.join(cwd, "a.env"), "wb") as f:
                f.write(b"b=1\na=2\n")
            result = subprocess.run(runner() + [starter, windows_path(binary), "format",
                                                "--in-place", argument],
                                    cwd=cwd, capture_output=True, timeout=120)
            with open(os.path.join(cwd, "a.env"), "rb") as f:
                content = f.read()
            actual = (result.returncode, result.stdout, result.stderr, content)
            expected = (0, f"Formatted: {shown}\n".encode("utf-8"), b"", b"A=2\nB=1\n")
            if actual != expected:
                failures += 1
                print(f"FAIL {name}\n  expected {expected!r}\n  actual   {actual!r}")
    print(f"{len(SURROGATE_CASES) - failures} of {len(SURROGATE_CASES)} surrogate names passed")
    return failures


if __name__ == "__main__":
    surrogate_failures = 0
    if WINDOWS:
        surrogate_failures = run_surrogate_cases(os.path.abspath(sys.argv[1]))
    else:
        print("SKIP names with lone surrogates: a POSIX name is bytes, which hold none")
    try:
        run(CASES)
    except SystemExit as done:
        sys.exit(1 if surrogate_failures or done.code else 0)
