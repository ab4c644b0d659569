"""`format --in-place` with every system call it makes failing in turn.

Each path of the rewrite is first traced once; then, for every call from the
first use of the file on and every occurrence of it, the program runs again
with strace making that one call fail with EIO, ENOSPC, EFBIG, EINTR, EACCES,
EPERM, EROFS or EDQUOT, or delivering SIGKILL or SIGINT as it is entered.
After each run the file holds its old or new text with its mode, owner,
links and extended attributes, nothing is left beside it, nothing was made
outside its directory, and the program said so in one line: status 2 with
an error, or success (always, for EINTR), or the signal's own end. After
SIGKILL one hidden complete copy may remain, or, where the directory takes
none, the file may be mixed."""

import concurrent.futures
import errno
import os
import signal
import sys

from harness import reachable
from rewrite_scenes import (NAMED_TEMP, NEW, OLD, PATHS, Scene, calls_of_rewrite,
                            check_after_kill, check_copy, check_file, clean_root, made_outside,
                            paths_here, strace_problem, temp_root, tmpfile_injection)

ERRORS = ("EIO", "ENOSPC", "EFBIG", "EINTR", "EACCES", "EPERM", "EROFS", "EDQUOT")
SIGNALS = ("SIGKILL", "SIGINT")


def decode(data):
    return data.decode("utf-8", "replace")


def check_run(scene, outcome, fault, trace, named_temp):
    """What must hold after one run with `fault` ("error=EIO", "signal=SIGINT"
    and so on): problems as texts. `named_temp`: the temporary file has a
    name from the start, so a kill may leave it incomplete."""
    with open(trace) as f:
        recorded = f.read()
    if "(INJECTED)" not in recorded and "--- SIG" not in recorded and "killed by" not in recorded:
        return [f"strace injected nothing for {fault}"]
    outside = [f"made outside the file's directory: {line}" for line in made_outside(trace, scene)]
    status, out, err = outcome.returncode, decode(outcome.stdout), decode(outcome.stderr)
    formatted = f"Formatted: {scene.base}\n"
    if fault.endswith("SIGKILL"):
        problems = outside + check_after_kill(scene, partial_temp=named_temp)
        if status != -signal.SIGKILL:
            problems.append(f"status {status} where SIGKILL was sent")
        return problems
    problems, content = check_file(scene, mixed_allowed=False)
    problems = outside + problems
    extras = scene.extras()
    if fault.endswith("SIGINT"):
        if status != -signal.SIGINT:
            problems.append(f"status {status}, not the end by SIGINT")
        if extras:
            problems.append(f"left behind: {extras}")
        return problems
    lines = err.splitlines(keepends=True)
    if status == 0 or fault.endswith("EINTR"):
        if (status, out, err, content) != (0, formatted, "", NEW):
            problems.append(f"status {status}, stdout {out!r}, stderr {err!r}, "
                            f"{'new' if content == NEW else 'old' if content == OLD else '?'} text")
        if extras:
            problems.append(f"left behind: {extras}")
    elif status == 101:
        if content != NEW or len(lines) != 1 or not err.startswith("failed printing to stdout: "):
            problems.append(f"status 101 with stderr {err!r}")
        if extras:
            problems.append(f"left behind: {extras}")
    elif status == 2:
        if out or len(lines) != 1 or not err.startswith("error: "):
            problems.append(f"status 2 with stdout {out!r} and stderr {err!r}")
        for path in extras:
            # Only a copy the error line names, holding the old text whole.
            if os.path.basename(path) not in err:
                problems.append(f"left behind unnamed in the error: {path}")
            found, copy = check_copy(path)
            problems += found
            if copy != OLD:
                problems.append(f"{path} does not hold the old text")
    else:
        problems.append(f"status {status}, stderr {err!r}")
    return problems


def sweep(binary, path, fixed=()):
    """Runs every fault on one path; returns (runs, failures)."""
    scene_path = "rename" if path == NAMED_TEMP else path
    with temp_root() as root:
        scene = Scene(scene_path, root)
        trace = os.path.join(root, "trace")
        recorded = scene.run(binary, trace, paths=True)
        problems = made_outside(trace, scene)
        if recorded.returncode != 0 or problems:
            clean_root(root)
            return 1, [f"{path}: the traced run failed: {decode(recorded.stderr)!r} {problems}"]
        if path == NAMED_TEMP:
            injection = tmpfile_injection(trace)
            if injection is None:
                clean_root(root)
                print(f"skipped {path}: this system makes no unnamed files anyway")
                return 0, []
            fixed = (injection,)
            clean_root(root)
            with temp_root() as again:
                scene = Scene(scene_path, again)
                trace = os.path.join(again, "trace")
                scene.run(binary, trace, fixed)
                calls = calls_of_rewrite(trace, scene.base)
                clean_root(again)
        else:
            calls = calls_of_rewrite(trace, scene.base)
        clean_root(root)
    # A call the path already makes fail is not swept: strace injects one
    # fault into a call at a time.
    skip = {i.split(":", 1)[0] for i in (*fixed, *scene.injections)}
    runs = [(f"{name}:{fault}:when={occurrence}", fault)
            for name, occurrence in calls if name not in skip
            for fault in [f"error={e}" for e in ERRORS] + [f"signal={s}" for s in SIGNALS]]
    if not runs:
        return 0, []
    # Each run has a directory of its own, so they can go side by side.
    with concurrent.futures.ProcessPoolExecutor(os.cpu_count()) as pool:
        found = pool.map(one_run, *zip(*[(binary, scene_path, fixed, i, f) for i, f in runs]))
        failures = [f"{path}, {injection}:\n    " + "\n    ".join(problems)
                    for (injection, _), problems in zip(runs, found) if problems]
    return len(runs), failures


def one_run(binary, scene_path, fixed, injection, fault):
    """Runs the rewrite once with `injection` on top of `fixed`: problems as texts."""
    with temp_root() as root:
        scene = Scene(scene_path, root)
        trace = os.path.join(root, "trace")
        outcome = scene.run(binary, trace, (*fixed, injection), paths=True)
        problems = check_run(scene, outcome, fault, trace, bool(fixed))
        scene.remove_extras()
        clean_root(root)
    return problems


def restore_without_copy(binary):
    """Every write over a file in a directory that takes no copy fails, the
    one putting the old text back as well: the write's error, as a plain
    truncate-and-write would give it, and nothing made anywhere."""
    with temp_root() as root:
        scene = Scene("unwritable directory", root)
        trace = os.path.join(root, "trace")
        outcome = scene.run(binary, trace, ("pwrite64:error=ENOSPC",), paths=True)
        # The first write already failed, so the file itself is still whole.
        problems, content = check_file(scene, mixed_allowed=False)
        full = os.strerror(errno.ENOSPC) + f" (os error {errno.ENOSPC})"
        expected = f"error: failed to write file: {full}\n"
        if (outcome.returncode, outcome.stdout, decode(outcome.stderr)) != (2, b"", expected):
            problems.append(f"status {outcome.returncode}, stderr {decode(outcome.stderr)!r}, "
                            f"expected {expected!r}")
        if content != OLD:
            problems.append("the file does not hold its old text")
        problems += [f"left behind: {p}" for p in scene.extras()]
        problems += [f"made outside: {line}" for line in made_outside(trace, scene)]
        scene.remove_extras()
        clean_root(root)
        return problems


def restore_that_fails(binary):
    """Every write over a hard-linked file fails, the one putting the old text
    back as well: its own line, naming the copy that holds the old text."""
    with temp_root() as root:
        scene = Scene("hard link", root)
        trace = os.path.join(root, "trace")
        outcome = scene.run(binary, trace, ("pwrite64:error=ENOSPC",))
        extras = scene.extras()
        # The first write already failed, so the file itself is still whole.
        problems, _ = check_file(scene, mixed_allowed=False)
        full = os.strerror(errno.ENOSPC) + f" (os error {errno.ENOSPC})"
        if len(extras) != 1:
            problems.append(f"left behind: {extras}")
        else:
            copy = os.path.basename(extras[0])
            expected = (f"error: failed to restore file after a failed write ({full}): {full}; "
                        f"its old content is kept in {copy}\n")
            if (outcome.returncode, outcome.stdout, decode(outcome.stderr)) != (2, b"", expected):
                problems.append(f"status {outcome.returncode}, stderr {decode(outcome.stderr)!r}"
                                f", expected {expected!r}")
            found, content = check_copy(extras[0])
            problems += found + ([] if content == OLD else ["the copy is not the old text"])
        scene.remove_extras()
        clean_root(root)
        return problems


def main():
    binary = os.path.abspath(sys.argv[1])
    reason = strace_problem()
    if reason:
        print(f"skipped: {reason}")
        return 0
    paths = paths_here([NAMED_TEMP if p == "rename" else p for p in PATHS] + ["rename"])
    reachable(binary)  # made once, here, for the runs side by side to share
    total, failures = 0, []
    for path in sorted(set(paths), key=paths.index):
        runs, found = sweep(binary, path)
        print(f"{path}: {runs} runs, {len(found)} failed")
        total += runs
        failures += found
    failures += [f"a restore that fails: {p}" for p in restore_that_fails(binary)]
    extra = 1
    if "unwritable directory" in paths:
        failures += [f"a restore without a copy that fails: {p}"
                     for p in restore_without_copy(binary)]
        extra += 1
    for failure in failures:
        print("FAIL " + failure)
    print(f"{total + extra - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
