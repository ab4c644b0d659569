"""The check script of doc/ci.md, run as written on a copy of the bundled
examples in config/, with the built varsmith on PATH: its whole output must
be the one the page shows beside it, with exit status 1 and nothing on
standard error. Once the examples are fixed and formatted, the same script
passes, printing only the checks' reports.

Usage: ci_script_test.py VARSMITH
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import on_path  # noqa: E402
from doc_blocks import ROOT, block  # noqa: E402

EXAMPLES = ["schema.yaml", "app.env", "app.production.env"]


def main():
    script, expected = block("doc/ci.md", "ci-script"), block("doc/ci.md", "ci-script-output")
    failures = []
    with tempfile.TemporaryDirectory(prefix="varsmith-ci-") as work:
        os.makedirs(os.path.join(work, "config"))
        os.makedirs(os.path.join(work, "ci"))
        for name in EXAMPLES:
            shutil.copy(os.path.join(ROOT, "examples", name), os.path.join(work, "config", name))
        with open(os.path.join(work, "ci", "check-env"), "w", encoding="utf-8") as f:
            f.write(script)
        os.chmod(os.path.join(work, "ci", "check-env"), 0o755)
        bin_dir = on_path(os.path.abspath(sys.argv[1]), os.path.join(work, "bin"))
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])

        def run():
            proc = subprocess.run(["ci/check-env"], cwd=work, env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=300)
            return proc.returncode, proc.stdout.decode(), proc.stderr.decode()

        seen = run()
        if seen != (1, expected, ""):
            failures.append(f"on the examples\n  expected {(1, expected, '')!r}\n  seen     {seen!r}")
        # With the key app.env lacks, and both files formatted, the script
        # passes; an extra key is a warning, which fails nothing.
        with open(os.path.join(work, "config", "app.env"), "a", encoding="utf-8") as f:
            f.write("PORT=8080\n")
        for name in ("app.env", "app.production.env"):
            subprocess.run([os.path.join(bin_dir, "varsmith"), "format", "--in-place",
                            os.path.join(work, "config", name)], env=env, capture_output=True, check=True,
                           timeout=300)
        passing = (0, "== config/app.env\nwarning: extra key not in schema: LOG_LEVEL\n"
                      "\u2713 validation passed with 1 warning(s)\n"
                      "== config/app.production.env\n\u2713 validation passed\n", "")
        seen = run()
        if seen != passing:
            failures.append(f"on the fixed examples\n  expected {passing!r}\n  seen     {seen!r}")
    for failure in failures:
        print("FAIL " + failure)
    sys.exit(1 if failures else 0)


main()
