"""End-to-end cases of the entry point: exit statuses and failed writes to the
standard streams."""

from harness import Case, run

DIFF_FILES = {"a.env": "A=1\n", "b.env": "A=2\n"}

CASES = [
    Case("a full device on stdout", ["diff", "a.env", "b.env"], files=DIFF_FILES,
         stdout_path="/dev/full", status=101,
         stderr="failed printing to stdout: No space left on device (os error 28)\n"),
    Case("a closed pipe on stdout ends in 101, not a signal", ["diff", "a.env", "b.env"],
         files=DIFF_FILES, close_stdout=True, status=101,
         stderr="failed printing to stdout: Broken pipe (os error 32)\n"),
    Case("a report larger than the buffer on a full device", ["diff", "a.env", "b.env"],
         files={"a.env": "".join(f"K{i}=1\n" for i in range(20000)), "b.env": ""},
         stdout_path="/dev/full", status=101,
         stderr="failed printing to stdout: No space left on device (os error 28)\n"),
    Case("an AppError writes one line on stderr and nothing on stdout",
         ["diff", "missing.env", "b.env"], files=DIFF_FILES, status=2,
         stderr="error: failed to parse env file: failed to read file: "
                "No such file or directory (os error 2)\n"),
    Case("the error line carries no colour even when colour is forced",
         ["diff", "missing.env", "b.env"], files=DIFF_FILES, status=2,
         env={"CLICOLOR_FORCE": "1"},
         stderr="error: failed to parse env file: failed to read file: "
                "No such file or directory (os error 2)\n"),
    Case("a path with spaces, a newline and a leading dash after --",
         ["diff", "--", "-a b\n.env", "b.env"], files={"-a b\n.env": "A=1\n", "b.env": "A=1\n"},
         stdout="Files are identical\n"),
]

if __name__ == "__main__":
    run(CASES)
