#!/usr/bin/env python3
"""Times two builds of varsmith against each other: every command of both,
and the tools they are measured against, run in turn, round after round
(A B A B ...), all pinned to one core, so that a change in the machine's load
falls on both alike. Prints, per command, the median wall time and the
largest peak resident set over the rounds, and the goals as ratios.

  bench/ab.py BEFORE_BUILD AFTER_BUILD INPUT_DIR [ROUNDS [CPU]]

INPUT_DIR holds the inputs that bench/compare.sh generates (it is run first
to make them)."""

import os
import statistics
import subprocess
import sys
import time


def run(command, cpu):
    """Wall seconds and peak KiB of one run of `command` (argv) on core `cpu`."""
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        child = subprocess.Popen(["taskset", "-c", str(cpu), *command], stdout=null,
                                 stderr=null)
        _, _, usage = os.wait4(child.pid, 0)
    return time.perf_counter() - start, usage.ru_maxrss


def main(argv):
    # The builds are named from here, the commands run from the inputs.
    before, after, inputs = (os.path.abspath(a) for a in argv[:3])
    rounds = int(argv[3]) if len(argv) > 3 else 7
    cpu = int(argv[4]) if len(argv) > 4 else 2
    here = os.path.dirname(os.path.abspath(__file__))
    os.chdir(inputs)
    builds = {"before": f"{before}/varsmith", "after": f"{after}/varsmith"}
    yaml_events = f"{after}/bench/yaml_events"
    sort = "LC_ALL=C sort --parallel=1"
    comm = f"comm -3 <({sort} diff1.env) <({sort} diff2.env)"
    groups = {
        "small": [("true", ["/bin/true"])],
        "10k": [],
        "format": [("sort", ["sh", "-c", f"{sort} format.env"])],
        "diff": [("comm", ["bash", "-c", comm])],
        "check": [("libyaml", [yaml_events, "check.yaml"])],
        "count": [],
        # What a user would write instead of check: python-dotenv and PyYAML.
        # Its parser takes time quadratic in the lines, so 10,000 of them.
        "python": [("python", ["python3", f"{here}/check_dotenv.py", "check10k.yaml",
                               "check10k.env"])],
    }
    for name, exe in builds.items():
        groups["small"] += [(f"{name} format 20", [exe, "format", "small.env"]),
                            (f"{name} diff 20", [exe, "diff", "small1.env", "small2.env"]),
                            (f"{name} check 20", [exe, "check", "small.yaml", "small_check.env"])]
        groups["10k"] += [(f"{name} format 10k", [exe, "format", "check10k.env"]),
                          (f"{name} diff 10k", [exe, "diff", "check10k.env", "check10k.env"]),
                          (f"{name} check 10k", [exe, "check", "check10k.yaml", "check10k.env"])]
        groups["python"].append((f"{name} check 10k", [exe, "check", "check10k.yaml",
                                                       "check10k.env"]))
        groups["format"].append((name, [exe, "format", "format.env"]))
        groups["diff"].append((name, [exe, "diff", "diff1.env", "diff2.env"]))
        groups["check"] += [(name, [exe, "check", "check.yaml", "check.env"]),
                            (f"{name} parse", [exe, "diff", "check.env", "/dev/null"])]
    times, peaks = {}, {}
    for group, commands in groups.items():
        count = rounds * 10 if group == "small" else rounds
        for command in commands:  # one untimed run each, for the page cache
            run(command[1], cpu)
        for _ in range(count):
            for name, command in commands:
                seconds, peak = run(command, cpu)
                times.setdefault((group, name), []).append(seconds)
                peaks[group, name] = max(peaks.get((group, name), 0), peak)
    t = {key: statistics.median(values) for key, values in times.items()}
    size = {f: os.stat(f).st_size for f in ("format.env", "diff1.env", "diff2.env")}
    print(f"rounds {rounds}, core {cpu}")
    print("| group | command | median | peak RSS |")
    print("|---|---|---|---|")
    for (group, name), seconds in t.items():
        print(f"| {group} | {name} | {seconds * 1000:.1f} ms | {peaks[group, name] / 1024:.1f} MiB |")
    print()
    print("| goal | before | after | limit |")
    print("|---|---|---|---|")
    for sub in ("format", "diff", "check"):
        print(f"| {sub} 20 lines / /bin/true | {t['small', f'before {sub} 20'] / t['small', 'true']:.2f} "
              f"| {t['small', f'after {sub} 20'] / t['small', 'true']:.2f} | 1.0 |")
    for sub in ("format", "diff", "check"):
        print(f"| {sub} 10k lines, after / before | | "
              f"{t['10k', f'after {sub} 10k'] / t['10k', f'before {sub} 10k']:.2f} | 1.0 |")
    rows = [
        ("format 2M / sort", lambda n: t["format", n] / t["format", "sort"], 0.6),
        ("format peak / file", lambda n: peaks["format", n] * 1024 / size["format.env"], 2.75),
        ("diff 2M / comm pipeline", lambda n: t["diff", n] / t["diff", "comm"], 0.35),
        ("diff peak / both files",
         lambda n: peaks["diff", n] * 1024 / (size["diff1.env"] + size["diff2.env"]), 1.8),
        ("check 2M / (libyaml + own parse)",
         lambda n: t["check", n] / (t["check", "libyaml"] + t["check", f"{n} parse"]), 1.2),
    ]
    for what, value, limit in rows:
        print(f"| {what} | {value('before'):.2f} | {value('after'):.2f} | {limit} |")
    print()
    print("Beside what a user would run instead (after):")
    print()
    print("| job | varsmith | instead | time | ratio |")
    print("|---|---|---|---|---|")
    beside = [
        ("format, 2M lines", ("format", "after"), "`LC_ALL=C sort --parallel=1`",
         ("format", "sort")),
        ("diff, two files of 2M lines", ("diff", "after"),
         "`comm -3 <(sort a) <(sort b)`, one core", ("diff", "comm")),
        ("check, 10,000 lines", ("python", "after check 10k"),
         "python-dotenv + PyYAML (`bench/check_dotenv.py`)", ("python", "python")),
    ]
    for what, ours, instead, theirs in beside:
        print(f"| {what} | {t[ours] * 1000:.0f} ms | {instead} | {t[theirs] * 1000:.0f} ms "
              f"| {t[ours] / t[theirs]:.2f} |")


if __name__ == "__main__":
    main(sys.argv[1:])
