"""scripts/changelog, which scripts/release runs before it builds anything: a
table of CHANGELOG.md texts and versions, each compared whole (status,
standard output, standard error); then scripts/release itself, in a copy of
the repository whose CHANGELOG.md lacks the version, must stop with the same
line before it writes or installs anything.

Usage: changelog_test.py
"""

import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "changelog")


def missing(version, name="CHANGELOG.md"):
    return (1, "", f"scripts/changelog: {name} has no entry for {version} "
                   f"(a section headed \"## {version}\" saying what changed)\n")


ENTRY = "# Changelog\n\n## 0.2.0\n\n- Newer.\n\n## 0.1.2 (2026-12-18)\n\nThe first release.\n\n- One.\n"
CASES = [
    # (what, CHANGELOG.md or None, version, expected)
    ("the entry, between the headings, its date after the version", ENTRY, "0.1.2",
     (0, "The first release.\n\n- One.\n", "")),
    ("the newest entry, up to the next heading", ENTRY, "0.2.0", (0, "- Newer.\n", "")),
    ("CRLF line ends", ENTRY.replace("\n", "\r\n"), "0.2.0", (0, "- Newer.\n", "")),
    ("a version with no heading", ENTRY, "0.3.0", missing("0.3.0")),
    ("a longer version is not the version", "## 0.1.20\n\n- Other.\n", "0.1.2", missing("0.1.2")),
    ("the dots are dots", "## 0x1y2\n\n- Other.\n", "0.1.2", missing("0.1.2")),
    ("numbers that are equal are not the same version", "## 1.00\n\n- Other.\n", "1.0", missing("1.0")),
    ("a heading with nothing under it", "## 0.1.2\n\n  \n## 0.1.1\n\n- Older.\n", "0.1.2", missing("0.1.2")),
    ("a deeper heading is no entry", "## 0.2.0\n\n- Newer.\n\n### 0.1.2\n\n- One.\n", "0.1.2", missing("0.1.2")),
    ("the version in a line of text only", "## 0.2.0\n\n- Since 0.1.2, more.\n", "0.1.2", missing("0.1.2")),
    ("no CHANGELOG.md", None, "0.1.2",
     (1, "", "scripts/changelog: CHANGELOG.md is missing; it needs an entry headed \"## 0.1.2\"\n")),
]


def run(args, cwd, env=None):
    proc = subprocess.run(args, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


def main():
    failures = []
    with tempfile.TemporaryDirectory(prefix="varsmith-changelog-") as scratch:
        for n, (what, text, version, expected) in enumerate(CASES):
            work = os.path.join(scratch, str(n))
            os.makedirs(work)
            if text is not None:
                with open(os.path.join(work, "CHANGELOG.md"), "w", encoding="utf-8", newline="") as f:
                    f.write(text)
            seen = run([SCRIPT, version, "CHANGELOG.md"], work)
            if seen != expected:
                failures.append(f"{what}\n  expected {expected!r}\n  seen     {seen!r}")

        # scripts/release in a copy whose CHANGELOG.md has no entry for the
        # version of CMakeLists.txt. PATH holds none of the tools the release
        # runs after the check, so that going on would fail differently.
        copy = os.path.join(scratch, "repository")
        os.makedirs(os.path.join(copy, "scripts"))
        for name in ("CMakeLists.txt", "package.json", "scripts/release", "scripts/changelog"):
            shutil.copy2(os.path.join(ROOT, name), os.path.join(copy, name))
        with open(os.path.join(copy, "CHANGELOG.md"), "w", encoding="utf-8") as f:
            f.write("# Changelog\n\n## 0.0.1\n\n- Long ago.\n")
        version = subprocess.run(["sed", "-n", r"s/^project(varsmith VERSION \([0-9.]*\).*/\1/p",
                                  "CMakeLists.txt"], cwd=copy, capture_output=True, text=True).stdout.strip()
        bin_dir = os.path.join(scratch, "bin")
        os.makedirs(bin_dir)
        for tool in ("bash", "sed", "awk", "grep", "mkdir", "dirname", "cat"):
            os.symlink(shutil.which(tool), os.path.join(bin_dir, tool))
        seen = run(["bash", "scripts/release", os.path.join(copy, "out")], copy, {"PATH": bin_dir})
        if seen != missing(version):
            failures.append(f"scripts/release without an entry\n  expected {missing(version)!r}\n"
                            f"  seen     {seen!r}")
        left = sorted(os.listdir(os.path.join(copy, "out"))) if os.path.isdir(os.path.join(copy, "out")) else []
        if left:
            failures.append(f"scripts/release without an entry wrote {left}")
    for failure in failures:
        print("FAIL " + failure)
    sys.exit(1 if failures else 0)


main()
