"""The hooks of .pre-commit-hooks.yaml, run the way the hook runner runs
them: the entry split into words, then the hook's args, then the staged files
that match its `files` pattern, with the built varsmith first on PATH (where
the runner puts the one it installed for a node hook). Every case runs for
the node hook and for its -system twin, which must agree in all but their
language. Whole outputs, statuses and files afterwards are compared. The
hooks as pre-commit itself installs and runs them are tested in
tests/channels."""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

import yaml

from harness import on_path

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HOOKS = {h["id"]: h for h in yaml.safe_load(open(os.path.join(ROOT, ".pre-commit-hooks.yaml")))}

SCHEMA = "PORT: int\nDEBUG: bool\n"
UNFORMATTED = "# app\nport = 80\ndebug=true\n"
FORMATTED = "# app\nDEBUG=true\nPORT=80\n"

# (name, hook, args, files before, file names passed, status, stdout, stderr, files after)
CASES = [
    ("format rewrites every file", "varsmith-format", [],
     {".env": UNFORMATTED, "deploy/prod.env": "b=2\na=1\n"}, [".env", "deploy/prod.env"],
     0, "Formatted: .env\nFormatted: deploy/prod.env\n", "",
     {".env": FORMATTED, "deploy/prod.env": "A=1\nB=2\n"}),
    ("format leaves a broken file alone and fails", "varsmith-format", [],
     {"a.env": "oops\n", "b.env": UNFORMATTED}, ["a.env", "b.env"],
     2, "a.env:\nFormatted: b.env\n", "error: failed to parse env file: invalid line format at line 1: oops\n",
     {"a.env": "oops\n", "b.env": FORMATTED}),
    ("check passes on valid files", "varsmith-check", ["schema.yaml"],
     {"schema.yaml": SCHEMA, "a.env": "PORT=80\nDEBUG=false\n"}, ["a.env"],
     0, "a.env:\n\u2713 validation passed\n", "", {}),
    ("check fails when one file fails", "varsmith-check", ["schema.yaml"],
     {"schema.yaml": SCHEMA, "a.env": "PORT=80\nDEBUG=false\n", "b.env": "PORT=http\nDEBUG=true\nX=1\n"},
     ["a.env", "b.env"],
     1, "a.env:\n\u2713 validation passed\nb.env:\n"
        "error: key 'PORT' has invalid value 'http' (expected an integer (e.g., 42, -10))\n"
        "warning: extra key not in schema: X\n"
        "\u2717 validation failed with 1 error(s)\n", "", {}),
    ("check reports an unreadable file", "varsmith-check", ["schema.yaml"],
     {"schema.yaml": SCHEMA, "a.env": "PORT=80\nDEBUG=false\n", "b.env": "\xff"}, ["b.env", "a.env"],
     2, "b.env:\na.env:\n\u2713 validation passed\n",
     "error: env file error: failed to read file: stream did not contain valid UTF-8\n", {}),
    ("check without a schema in args", "varsmith-check", [],
     {"a.env": "PORT=80\n"}, ["a.env"],
     2, "", "varsmith-check: give the schema in args, e.g. args: [schema.yaml]\n", {}),
]

# Which paths the hooks pick up by their `files` pattern (searched, as the
# runner does).
ENV_FILES = [".env", ".env.local", "app.env", "config/.env.production", "config/prod.env"]
OTHER_FILES = ["env.txt", ".envrc", "app.env.bak", "README.md", "schema.yaml", "myenv"]


def run_hook(hook, args, names, cwd, path):
    command = shlex.split(hook["entry"]) + args + names
    # A node hook's varsmith-hook finds the binary as the launcher does: here,
    # the one first on PATH, through the launcher's override.
    env = dict(os.environ, PATH=path, VARSMITH_BINARY=shutil.which("varsmith", path=path))
    return subprocess.run(command, cwd=cwd, env=env, capture_output=True, timeout=60)


def run_case(case, path):
    name, hook_id, args, files, names, status, stdout, stderr, after = case
    problems = []
    with tempfile.TemporaryDirectory(prefix="varsmith-hook-") as cwd:
        for file, content in files.items():
            os.makedirs(os.path.join(cwd, os.path.dirname(file)), exist_ok=True)
            with open(os.path.join(cwd, file), "wb") as f:
                f.write(content.encode("latin-1" if "\xff" in content else "utf-8"))
        proc = run_hook(HOOKS[hook_id], args, names, cwd, path)
        actual = (proc.returncode, proc.stdout.decode(), proc.stderr.decode())
        if actual != (status, stdout, stderr):
            problems.append(f"  expected {(status, stdout, stderr)!r}\n  actual   {actual!r}")
        for file, content in after.items():
            with open(os.path.join(cwd, file), encoding="utf-8") as f:
                got = f.read()
            if got != content:
                problems.append(f"  {file}: expected {content!r}\n  actual   {got!r}")
    return problems


def main():
    failures = 0
    with tempfile.TemporaryDirectory(prefix="varsmith-bin-") as bin_dir:
        binary_dir = on_path(os.path.abspath(sys.argv[1]), bin_dir)
        os.symlink(os.path.join(ROOT, "npm", "bin", "varsmith-hook.js"), os.path.join(bin_dir, "varsmith-hook"))
        path = os.pathsep.join([binary_dir, bin_dir, os.environ.get("PATH", "")])
        for case in CASES:
            for suffix in ("", "-system"):
                problems = run_case((case[0], case[1] + suffix) + case[2:], path)
                if problems:
                    failures += 1
                    print(f"FAIL {case[0]} ({case[1] + suffix})\n" + "\n".join(problems))
    for hook_id in ("varsmith-format", "varsmith-check"):
        node, system = HOOKS[hook_id], HOOKS[hook_id + "-system"]
        same = ("name", "files", "language")
        expected = ({k: system[k] for k in same if k != "language"} | {"language": "node"}, "system")
        actual = ({k: node[k] for k in same}, system["language"])
        if actual != expected:
            failures += 1
            print(f"FAIL {hook_id}: a node hook, with a -system twin\n  expected {(expected, 'system')!r}\n"
                  f"  actual   {(actual, system['language'])!r}")
    for hook_id, hook in HOOKS.items():
        picked = [p for p in ENV_FILES + OTHER_FILES if re.search(hook["files"], p)]
        if picked != ENV_FILES:
            failures += 1
            print(f"FAIL {hook_id} picks up env files only\n  expected {ENV_FILES!r}\n"
                  f"  actual   {picked!r}")
    total = 2 * len(CASES) + 2 + len(HOOKS)
    print(f"{total - failures} passed, {failures} failed")
    sys.exit(1 if failures else 0)

main()
