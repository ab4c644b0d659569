"""End-to-end cases of what a Windows build must get right and a POSIX one
too: names beyond ASCII, bytes that a text mode would change, a read-only
file (on Windows it binds every user, an administrator too) and a missing
directory."""

import errno
import os
import stat

from harness import WINDOWS, Case, os_error, run, windows_error_text

NAME = "\u00e9t\u00e9 \u20ac.env"
# Windows names a missing directory in a path ERROR_PATH_NOT_FOUND.
NO_DIRECTORY = f"{windows_error_text(3)} (os error 3)" if WINDOWS else os_error(errno.ENOENT)


def read_only(name):
    return lambda cwd: os.chmod(os.path.join(cwd, name), stat.S_IRUSR | stat.S_IRGRP)


def listing(*expected):
    def check(cwd):
        names = sorted(os.listdir(cwd))
        return None if names == sorted(expected) else f"the directory holds {names}"
    return check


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
         after={"a.env": "b=1\na=2\n"}, check=listing("a.env"), only_non_root=not WINDOWS),
    Case("a missing directory", ["format", "--in-place", "nowhere/a.env"], status=2,
         stderr=f"error: failed to parse env file: failed to read file: {NO_DIRECTORY}\n",
         check=listing()),
]

if __name__ == "__main__":
    run(CASES)
