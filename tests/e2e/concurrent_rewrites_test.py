"""`format --in-place` while something else writes the same file.

A write that lands while the run names its finished new file is seen by the
check that follows, never replaced: the run is stopped (SIGSTOP, injected by
strace as it enters linkat), the file is written, and the run goes on. What
was written survives and the run fails, or, where it wrote exactly the text
the run would have, the run succeeds having written nothing. Two runs started
together on one file (hooks run in parallel) both succeed, and the file ends
formatted. Each case compares the status, both streams and the directory
afterwards, names and contents."""

import os
import signal
import subprocess
import sys
import time

from harness import WINDOWS, command, runner
from rewrite_scenes import NEW, OLD, sanitizer_env, strace_problem, temp_root

ROUNDS = 20
CHANGED = ("error: failed to write file: the file changed after it was read; nothing was "
           "written\n")


def hang_guard():
    """Seconds after which a run counts as hung, a failure, never a pass."""
    return 600 if runner() else 60


def listing(directory):
    """Every name in `directory` with its content."""
    found = {}
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name), "rb") as f:
            found[name] = f.read().decode("utf-8", "replace")
    return found


def naming_seen(directory, base):
    """Whether a hidden new file for `base` has a name in `directory`."""
    return any(name.startswith(f".{base}.new-") for name in os.listdir(directory))


def write_while_naming(binary, directory, base, write):
    """Runs `format --in-place` on `base`, stopped (SIGSTOP, which strace sends
    as it enters the call) right after it gave its finished new file a name;
    `write(path)` runs while it is stopped. Returns (status, stdout, stderr),
    or a problem text.

    The stop is pending from the moment the name is given, so the run cannot
    take another step before SIGCONT. That is sent until the run ends, since
    one that comes before the stop takes effect is used up by it."""
    path = os.path.join(directory, base)
    strace = subprocess.Popen(
        ["strace", "-qq", "-o", os.devnull, "-e", "trace=linkat",
         "-e", "inject=linkat:signal=SIGSTOP:when=1", binary, "format", "--in-place", base],
        cwd=directory, env=sanitizer_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    deadline = time.monotonic() + hang_guard()
    wrote = False
    while strace.poll() is None and time.monotonic() < deadline:
        if not wrote and naming_seen(directory, base):
            write(path)
            wrote = True
        if wrote:
            for pid in children(strace.pid):
                os.kill(pid, signal.SIGCONT)
        time.sleep(0.001)
    try:
        out, err = strace.communicate(timeout=max(1, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        for pid in children(strace.pid):
            os.kill(pid, signal.SIGKILL)
        strace.kill()
        strace.communicate()
        return "hung"
    if not wrote:
        return ("the run never named a new file (no unnamed file on this file system?): "
                f"status {strace.returncode}, stderr {err!r}")
    return strace.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def children(pid):
    """The processes that `pid` started, that are still there."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(child) for child in f.read().split()]
    except OSError:
        return []


WRITTEN = "other=1\n"


def naming_cases():
    """(name, text the other program writes, status, stdout, stderr)."""
    return [
        ("another text written meanwhile survives, and the run fails", WRITTEN, 2, "", CHANGED),
        ("the formatted text written meanwhile: nothing more to do", NEW, 0,
         "Formatted: {base}\n", ""),
    ]


def run_naming_cases(binary):
    problems = []
    for name, text, status, out, err in naming_cases():
        with temp_root() as root:
            base = "app.env"
            with open(os.path.join(root, base), "w") as f:
                f.write(OLD)

            def write(path, text=text):
                with open(path, "w") as f:
                    f.write(text)

            got = write_while_naming(binary, root, base, write)
            expected = (status, out.format(base=base), err)
            if got != expected:
                problems.append(f"{name}: got {got!r}, expected {expected!r}")
            if listing(root) != {base: text}:
                problems.append(f"{name}: directory holds {listing(root)!r}")
    return problems


def run_two_at_once(binary):
    """Two runs on one file, started together, ROUNDS times."""
    problems = []
    for round_number in range(ROUNDS):
        with temp_root() as root:
            base = "app.env"
            with open(os.path.join(root, base), "w") as f:
                f.write(OLD)
            executable, argv, extra = command(binary, ["format", "--in-place", base])
            env = dict(os.environ, **extra)
            runs = [subprocess.Popen(argv, executable=executable, cwd=root, env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    for _ in range(2)]
            for run in runs:
                try:
                    out, err = run.communicate(timeout=hang_guard())
                except subprocess.TimeoutExpired:
                    run.kill()
                    problems.append(f"round {round_number}: hung")
                    continue
                got = (run.returncode, out.decode("utf-8", "replace"),
                       err.decode("utf-8", "replace"))
                if got != (0, f"Formatted: {base}\n", ""):
                    problems.append(f"round {round_number}: a run ended with {got!r}")
            if listing(root) != {base: NEW}:
                problems.append(f"round {round_number}: directory holds {listing(root)!r}")
    return problems


def main():
    binary = os.path.abspath(sys.argv[1])
    if WINDOWS:
        print("skipped: two programs rewriting one file at once is not covered on Windows")
        return 0
    failures = run_two_at_once(binary)
    reason = strace_problem()
    if reason:
        print(f"writes while the new file is named: skipped: {reason}")
    else:
        failures += run_naming_cases(binary)
    for failure in failures:
        print("FAIL " + failure)
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
