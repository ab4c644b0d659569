"""End-to-end cases of the entry point: exit statuses and failed writes to the
standard streams."""

import errno

from harness import Case, os_error, run

DIFF_FILES = {"a.env": "A=1\n", "b.env": "A=2\n"}
FULL = f"failed printing to stdout: {os_error(errno.ENOSPC)}\n"
MISSING = f"error: failed to parse env file: failed to read file: {os_error(errno.ENOENT)}\n"

CASES = [
    Case("a full device on stdout", ["diff", "a.env", "b.env"], files=DIFF_FILES,
         stdout_path="/dev/full", status=101,
         stderr=FULL),
    Case("a closed pipe on stdout ends in 101, not a signal", ["diff", "a.env", "b.env"],
         files=DIFF_FILES, close_stdout=True, status=101,
         stderr=f"failed printing to stdout: {os_error(errno.EPIPE)}\n"),
    Case("a report larger than the buffer on a full device", ["diff", "a.env", "b.env"],
         files={"a.env": "".join(f"K{i}=1\n" for i in range(20000)), "b.env": ""},
         stdout_path="/dev/full", status=101,
         stderr=FULL),
    Case("an AppError writes one line on stderr and nothing on stdout",
         ["diff", "missing.env", "b.env"], files=DIFF_FILES, status=2,
         stderr=MISSING),
    Case("the error line carries no colour even when colour is forced",
         ["diff", "missing.env", "b.env"], files=DIFF_FILES, status=2,
         env={"CLICOLOR_FORCE": "1"},
         stderr=MISSING),
    Case("a path with spaces, a newline and a leading dash after --",
         ["diff", "--", "-a b\n.env", "b.env"], files={"-a b\n.env": "A=1\n", "b.env": "A=1\n"},
         not_on_windows="a Windows file name cannot hold a newline",
         stdout="Files are identical\n"),
]

if __name__ == "__main__":
    run(CASES)
