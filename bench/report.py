#!/usr/bin/env python3
"""Turns the timings of bench/compare.sh into a Markdown report: varsmith beside
what a user would run instead, medians, peak memory, each comparison a ratio of
two medians taken in the same run.

Standard input: lines "group|name|median seconds|peak KiB" (or "-" for no peak).
Arguments: FILE=BYTES for the input sizes that memory targets refer to."""

import platform
import subprocess
import sys


def machine():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    cores = subprocess.run(["nproc"], capture_output=True, text=True).stdout.strip()
    with open("/proc/meminfo") as f:
        mem_gib = int(f.readline().split()[1]) / 2**20
    return f"{model}, {cores} cores, {mem_gib:.0f} GiB, Linux {platform.release()}"


def main(argv):
    sizes = {k: int(v) for k, v in (a.split("=", 1) for a in argv)}
    t, rss = {}, {}
    rows = []
    for line in sys.stdin:
        group, name, median, peak = line.rstrip("\n").split("|")
        t[group, name] = float(median)
        rss[group, name] = int(peak) * 1024 if peak != "-" else None
        rows.append((group, name))

    def ratio(a, b):
        return t[a] / t[b]

    # Beside what a user would run instead; our own limits are bench/ab.py's.
    beside = []

    def row(what, ours, instead, theirs):
        beside.append(f"| {what} | {t[ours] * 1000:.0f} ms | {instead} | {t[theirs] * 1000:.0f} ms "
                      f"| {t[ours] / t[theirs]:.2f} |")

    row("format, 2M lines", ("format", "varsmith"), "`LC_ALL=C sort --parallel=1`",
        ("format", "sort"))
    row("diff, two files of 2M lines", ("diff", "varsmith"), "`comm -3 <(sort a) <(sort b)`",
        ("diff", "comm"))
    row("check, 10,000 lines", ("check_python", "varsmith"),
        "python-dotenv + PyYAML (`bench/check_dotenv.py`)", ("check_python", "python"))
    peaks = [f"`format` peak memory: {rss['format', 'varsmith'] / sizes['format.env']:.2f}x the file; "
             f"`diff`: {rss['diff', 'varsmith'] / (sizes['diff1.env'] + sizes['diff2.env']):.2f}x "
             "both files."]

    # Shapes: time per byte relative to the 2M-line file's, each against its cat.
    per_byte = ratio(("format", "varsmith"), ("format", "cat"))
    shapes = []
    for what, run, cat in (
        ("`format` 100 MB line", "format 100 MB line", "cat 100 MB line"),
        ("`format` 10M tiny lines", "format 10M tiny lines", "cat 10M tiny lines"),
        ("`format` 2M repeats of one key", "format 2M repeats", "cat 2M repeats"),
    ):
        r = ratio(("shapes", run), ("shapes", cat))
        shapes.append(f"| {what} | {r:.1f}x `cat` | {r / per_byte:.2f} |")

    out = [f"Machine: {machine()}.", ""]
    out += ["| job | varsmith | instead | time | ratio |", "|---|---|---|---|---|", *beside, ""]
    out += [*peaks, ""]
    out += ["| versus | `format` | `diff` | `check` |", "|---|---|---|---|"]
    vs = {
        "`cat` of the input": (("format", "cat"), ("diff", "cat"), ("check", "cat")),
    }
    versus_python = ("check_python", "varsmith")
    for label, (f, d, c) in vs.items():
        checked = versus_python if c[0] == "check_python" else ("check", "varsmith")
        out.append(f"| {label} | {ratio(('format', 'varsmith'), f):.3f}x "
                   f"| {ratio(('diff', 'varsmith'), d):.3f}x "
                   f"| {ratio(checked, c):.4f}x |")
    out += ["", "python-dotenv's parser takes time quadratic in the number of lines: "
            "`check` is compared with it on 10,000 lines."]
    out += ["", "| input shape | time | per byte, relative to 2M normal lines |",
            "|---|---|---|", *shapes, ""]
    check_big = t["shapes", "check 1M-key schema"] / (t["shapes", "libyaml 1M-key schema"]
                                                      + t["shapes", "cat 1M-key schema"])
    out += [f"`check` with a schema of a million keys: {check_big:.2f}x (libyaml events + `cat`).",
            ""]
    out += ["| group | command | median | peak RSS |", "|---|---|---|---|"]
    for group, name in rows:
        peak = rss[group, name]
        out.append(f"| {group} | {name} | {t[group, name] * 1000:.1f} ms "
                   f"| {'-' if peak is None else f'{peak / 2**20:.1f} MiB'} |")
    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1:])
