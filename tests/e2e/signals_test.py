"""`format --in-place` on a large file, ended by a signal at a sweep of moments
as a shell would end it: SIGINT for Ctrl-C, SIGTERM, SIGHUP and SIGQUIT, sent
to the program's process group. Where the signal lands differs from run to
run; what is asserted does not: the run ends by that signal or finishes, the
file holds its old or its new text with its mode and links, and nothing is
left beside it: on the rename path, over a hard-linked file, and in a
directory that takes no new file (as the user nobody when the suite runs as
root), where the old text is held in memory alone."""

import os
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import time

from harness import NOBODY, command, reachable, unprivileged

LINES = 100000
OLD = "".join(f"key_{i:06} = value {i}\n" for i in reversed(range(LINES)))
NEW = "".join(f"KEY_{i:06}=value {i}\n" for i in range(LINES))
MODE = 0o640
SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)
MOMENTS = 16


def as_from_a_shell():
    # Default actions and no core file, as an interactive shell leaves them.
    for s in (signal.SIGPIPE, signal.SIGXFSZ, *SIGNALS):
        signal.signal(s, signal.SIG_DFL)
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    os.setpgid(0, 0)


KINDS = ("rename", "hard link", "unwritable directory")


def run(binary, directory, kind, send=None, delay=0.0):
    as_other = kind == "unwritable directory" and os.geteuid() == 0
    executable, argv, extra = command(reachable(binary) if as_other else binary,
                                      ["format", "--in-place", "a.env"])
    if as_other:
        argv = unprivileged([executable] + argv[1:])
        executable = argv[0]
    proc = subprocess.Popen(argv, executable=executable, cwd=directory,
                            env=dict(os.environ, **extra), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, preexec_fn=as_from_a_shell)
    if send is not None:
        time.sleep(delay)
        try:
            os.killpg(proc.pid, send)
        except ProcessLookupError:
            pass
    out, err = proc.communicate(timeout=120)
    return proc.returncode, out, err


def set_up(directory, kind):
    os.chmod(directory, 0o755)
    for name in os.listdir(directory):
        os.unlink(os.path.join(directory, name))
    path = os.path.join(directory, "a.env")
    with open(path, "w") as f:
        f.write(OLD)
    os.chmod(path, MODE)
    names = {"a.env"}
    if kind == "hard link":
        os.link(path, os.path.join(directory, "b.env"))
        names.add("b.env")
    if kind == "unwritable directory":
        if os.geteuid() == 0:
            os.chown(path, NOBODY, NOBODY)
            os.chown(directory, NOBODY, NOBODY)
        os.chmod(directory, 0o555)
    return names


def check(directory, names, sent, outcome):
    status, out, err = outcome
    problems = []
    path = os.path.join(directory, "a.env")
    with open(path) as f:
        content = f.read()
    info = os.stat(path)
    if status == 0:
        if (out, err, content) != (b"Formatted: a.env\n", b"", NEW):
            problems.append(f"finished with stdout {out!r}, stderr {err!r}")
    elif status != -sent:
        problems.append(f"status {status}, stderr {err!r}")
    if content not in (OLD, NEW):
        problems.append(f"the file holds neither text ({len(content)} bytes)")
    if stat.S_IMODE(info.st_mode) != MODE or info.st_nlink != len(names):
        problems.append(f"mode {stat.S_IMODE(info.st_mode):o}, {info.st_nlink} links")
    left = sorted(set(os.listdir(directory)) - names)
    if left:
        problems.append(f"left behind: {left}")
    return problems


def main():
    binary = os.path.abspath(sys.argv[1])
    if os.environ.get("VARSMITH_TEST_SYSTEM") == "windows":
        print("skipped: POSIX signals, which a Windows program does not receive (Ctrl-C reaches "
              "it as a console event)")
        return 0
    failures = []
    runs = 0
    ended = {kind: 0 for kind in KINDS}
    for kind in KINDS:
        with tempfile.TemporaryDirectory(prefix="varsmith-signals-") as root:
            # A directory of its own inside, which the user nobody can enter.
            os.chmod(root, 0o755)
            directory = os.path.join(root, "d")
            os.mkdir(directory)
            names = set_up(directory, kind)
            started = time.monotonic()
            outcome = run(binary, directory, kind)
            span = time.monotonic() - started
            failures += [f"{kind}, no signal: {p}" for p in check(directory, names, 0, outcome)]
            for moment in range(MOMENTS):
                names = set_up(directory, kind)
                sent = SIGNALS[moment % len(SIGNALS)]
                # From at once to a little past the end of an undisturbed run.
                delay = span * 1.2 * moment / MOMENTS
                outcome = run(binary, directory, kind, sent, delay)
                runs += 1
                ended[kind] += outcome[0] != 0
                for problem in check(directory, names, sent, outcome):
                    failures.append(f"{kind}, {signal.Signals(sent).name} after "
                                    f"{delay * 1000:.0f} ms: {problem}")
            os.chmod(directory, 0o755)
    # Not asserted, as it depends on the machine's speed: how many runs the
    # signal ended rather than found finished.
    print(", ".join(f"{label}: {n} of {MOMENTS} ended by the signal" for label, n in ended.items()))
    for failure in failures:
        print("FAIL " + failure)
    print(f"{runs - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
