"""The man page: it renders without a single warning, names this version,
has its sections in order, covers every subcommand and flag of the binary's
help screens, quotes the example files as they are, and every example
command in it prints exactly what the page says it prints.

Usage: man_page_test.py MAN_PAGE VERSION BINARY EXAMPLES_DIR
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "ENV FILE FORMAT",
            "SCHEMA FILE", "EXIT STATUS", "DIAGNOSTICS", "ENVIRONMENT", "EXAMPLES"]

# The troff escapes the page uses, and the characters they stand for.
ESCAPES = {r"\-": "-", r"\(ti": "~", r"\(->": "\u2192", r"\(aq": "'", r"\(dq": '"',
           r"\[u2713]": "\u2713", r"\[u2717]": "\u2717", r"\e": "\\", r"\&": ""}


def untroff(line):
    line = re.sub(r"\\f[BIRP]", "", line)
    for escape, char in ESCAPES.items():
        line = line.replace(escape, char)
    return line


def example_blocks(source):
    """(section, lines) for every .EX/.EE block of the page."""
    blocks, current, section = [], None, None
    for line in source.split("\n"):
        if line.startswith(".SH "):
            section = line[4:].strip('"')
        elif line == ".EX":
            current = []
        elif line == ".EE":
            blocks.append((section, current))
            current = None
        elif current is not None:
            current.append(untroff(line))
    return blocks


def run(command, **kw):
    return subprocess.run(command, capture_output=True, timeout=60, **kw)


# A cross build's binary runs under its emulator (see tests/e2e/harness.py).
RUNNER = shlex.split(os.environ.get("VARSMITH_TEST_RUNNER", ""))


def main():
    page, version, binary, examples = sys.argv[1:5]
    binary = os.path.abspath(binary)
    source = open(page, encoding="utf-8").read()
    problems = []
    checks = 0

    def check(name, expected, actual):
        nonlocal checks
        checks += 1
        if expected != actual:
            problems.append(f"FAIL {name}\n  expected {expected!r}\n  actual   {actual!r}")

    # groff's strictest warnings, on the default device, a terminal and plain ASCII.
    for device in ([], ["-Tutf8"], ["-Tascii"]):
        proc = run(["groff", "-ww", "-man", "-z", *device, page])
        check(f"groff -ww -man -z {' '.join(device)} is silent", (0, b""), (proc.returncode, proc.stderr))
    rendered = {}
    for locale in ("C.UTF-8", "C"):
        env = dict(os.environ, LC_ALL=locale, MANWIDTH="80", MAN_KEEP_FORMATTING="")
        proc = run(["man", "--warnings", "-l", page], env=env)
        check(f"man -l in the {locale} locale is silent", (0, b""), (proc.returncode, proc.stderr))
        rendered[locale] = run(["col", "-b"], input=proc.stdout).stdout.decode()
    text = rendered["C.UTF-8"]

    check("the page names this version", f'"varsmith {version}"',
          re.search(r'^\.TH VARSMITH 1 "[^"]*" ("[^"]*")', source, re.M).group(1))
    check("sections in order", SECTIONS, re.findall(r"^([A-Z][A-Z ]+)$", text, re.M))

    # Every subcommand of the root help is a command of the page, and every
    # flag of its help screen is described.
    root_help = run([*RUNNER, binary, "-h"]).stdout.decode()
    commands = re.findall(r"^  (\w+)  ", root_help.split("Commands:\n")[1].split("\n\n")[0], re.M)
    check("the help screen lists subcommands", True, len(commands) >= 4)
    described = re.findall(r"^       (\w+)\b", text.split("\nCOMMANDS\n")[1].split("\nOPTIONS\n")[0],
                           re.M)
    check("every subcommand is described", commands, described)
    options = text.split("\nOPTIONS\n")[1].split("\nENV FILE FORMAT\n")[0]
    for command in [None] + [c for c in commands if c != "help"]:
        screen = run([*RUNNER, binary, *([command] if command else []), "-h"]).stdout.decode()
        for flag in re.findall(r"^\s+(?:-\w, )?(--[\w-]+)", screen.split("Options:\n")[1], re.M):
            checks += 1
            if not re.search(rf"^       (-\w, )?{flag}$", options, re.M):
                problems.append(f"FAIL {flag} of {command or 'varsmith'} is not described in OPTIONS")

    # The quoted files are the example files; the example runs print what the page shows.
    blocks = example_blocks(source)
    quoted = {"ENV FILE FORMAT": "app.env", "SCHEMA FILE": "schema.yaml"}
    for section, name in quoted.items():
        lines = next(lines for s, lines in blocks if s == section)
        check(f"{section} quotes examples/{name}",
              open(os.path.join(examples, name), encoding="utf-8").read(), "\n".join(lines) + "\n")
    runs = [lines for s, lines in blocks if s == "EXAMPLES" and lines[0].startswith("$ ")]
    check("the page shows example runs", True, len(runs) >= 4)
    for lines in runs:
        with tempfile.TemporaryDirectory(prefix="varsmith-man-") as cwd:
            for name in os.listdir(examples):
                shutil.copy(os.path.join(examples, name), cwd)
            starts = [i for i, line in enumerate(lines) if line.startswith("$ ")] + [len(lines)]
            for begin, end in zip(starts, starts[1:]):
                words = shlex.split(lines[begin][2:])
                expected = "".join(line + "\n" for line in lines[begin + 1:end])
                proc = run([*RUNNER, binary, *words[1:]], cwd=cwd)
                check(f"example '{lines[begin]}'", (expected, ""),
                      (proc.stdout.decode(), proc.stderr.decode()))

    print("\n".join(problems))
    print(f"{checks - len(problems)} passed, {len(problems)} failed")
    sys.exit(1 if problems else 0)


main()
