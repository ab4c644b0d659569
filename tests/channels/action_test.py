"""action.yml: checked by the action validator, then its step's script run
as a runner runs a composite action's bash step (bash --noprofile --norc
-eo pipefail), with the step's env worked out from the inputs, and
RUNNER_OS, RUNNER_TEMP and GITHUB_PATH set."""

import os
import re
import subprocess

import yaml

from common import ROOT, TOOLS, clean_env, expect_examples, run_examples


def run_step(ctx, action, inputs, runner_os, work, uname=None):
    """Runs the step; `uname`, as (system, machine), is what a uname first on
    PATH says, as on another runner's system."""
    step = action["runs"]["steps"][0]
    values = {f"inputs.{k}": inputs.get(k, declared.get("default", "")) for k, declared in action["inputs"].items()}
    values["github.action_path"] = ROOT

    def expand(text):
        return re.sub(r"\$\{\{\s*([\w.]+)\s*\}\}", lambda m: values[m.group(1)], text)

    script = os.path.join(work, "step.sh")
    with open(script, "w", encoding="utf-8") as f:
        f.write(expand(step["run"]))
    temp, github_path = os.path.join(work, "runner-temp"), os.path.join(work, "github-path")
    os.makedirs(temp)
    open(github_path, "w").close()
    path = {}
    if uname is not None:
        fake = os.path.join(work, "uname-bin")
        os.makedirs(fake)
        with open(os.path.join(fake, "uname"), "w", encoding="utf-8") as f:
            f.write(f"#!/bin/sh\ncase $1 in -m) echo {uname[1]};; *) echo {uname[0]};; esac\n")
        os.chmod(os.path.join(fake, "uname"), 0o755)
        path = {"PATH": fake + os.pathsep + clean_env()["PATH"]}
    env = clean_env(RUNNER_OS=runner_os, **path, RUNNER_TEMP=temp, GITHUB_PATH=github_path,
                    HOME=os.path.join(work, "home"),
                    # The job's env: the release directory on the local web server.
                    VARSMITH_DOWNLOAD_URL=f"{ctx.web}/{'other' if inputs else 'good'}",
                    **{k: expand(str(v)) for k, v in step.get("env", {}).items()})
    proc = subprocess.run(["bash", "--noprofile", "--norc", "-eo", "pipefail", script], cwd=work, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    with open(github_path, encoding="utf-8") as f:
        added = f.read()
    return (proc.returncode, proc.stdout.decode(), proc.stderr.decode(), added), temp


def test_workflow(results):
    """The public workflow: valid, as the validator reads it, and running the
    suite on an arm64 and an x86_64 Mac, on Windows and on Linux."""
    workflow = os.path.join(ROOT, ".github", "workflows", "ci.yml")
    proc = subprocess.run([os.path.join(TOOLS, "action-validator"), workflow], capture_output=True, timeout=120)
    results.expect("action-validator .github/workflows/ci.yml", (0, b"", b""),
                   (proc.returncode, proc.stdout, proc.stderr))
    with open(workflow, encoding="utf-8") as f:
        jobs = yaml.safe_load(f)["jobs"]
    runners = {}
    for name, job in jobs.items():
        matrix = job.get("strategy", {}).get("matrix", {}).get("include", [{}])
        for entry in matrix:
            runner = re.sub(r"\$\{\{\s*matrix\.(\w+)\s*\}\}", lambda m: entry[m.group(1)], job["runs-on"])
            runners.setdefault(name, []).append(runner)
    results.expect("the workflow's jobs and their runners", {
        "linux": ["ubuntu-latest"], "macos-cross": ["ubuntu-latest"], "macos": ["macos-15", "macos-15-intel"],
        "windows": ["windows-latest"]}, runners)


def test(results, ctx):
    test_workflow(results)
    proc = subprocess.run([os.path.join(TOOLS, "action-validator"), os.path.join(ROOT, "action.yml")],
                          capture_output=True, timeout=120)
    results.expect("action-validator action.yml", (0, b"", b""), (proc.returncode, proc.stdout, proc.stderr))
    with open(os.path.join(ROOT, "action.yml"), encoding="utf-8") as f:
        action = yaml.safe_load(f)
    results.expect("a composite action of one bash step", ("composite", ["bash"]),
                   (action["runs"]["using"], [s["shell"] for s in action["runs"]["steps"]]))
    # The earlier release that install.sh's test serves has no language server.
    for n, (inputs, version, programs) in enumerate((({}, ctx.version, ["varsmith", "varsmith-lsp"]),
                                                     ({"version": "0.1.1"}, "0.1.1", ["varsmith"]))):
        work = os.path.join(ctx.scratch, "action", str(n))
        os.makedirs(work)
        outcome, temp = run_step(ctx, action, inputs, "Linux", work)
        bin_dir = os.path.join(temp, "varsmith", "bin")
        installed = " ".join(f"{bin_dir}/{program}" for program in programs)
        results.expect(f"action with inputs {inputs}: installs {version} and adds it to PATH", (
            0, f"installed varsmith {version}: {installed}\n", "", bin_dir + "\n"), outcome)
        expect_examples(results, f"action with inputs {inputs}: the binary on PATH", ctx.expected,
                        run_examples([os.path.join(bin_dir, "varsmith")]))
    # A Windows runner's bash is Git Bash: install.sh takes the zip there.
    work = os.path.join(ctx.scratch, "action", "Windows")
    os.makedirs(work)
    outcome, temp = run_step(ctx, action, {}, "Windows", work, ("MINGW64_NT-10.0-20348", "x86_64"))
    bin_dir = os.path.join(temp, "varsmith", "bin")
    results.expect("action on a Windows runner: installs the zip's programs and adds them to PATH", (
        0, f"installed varsmith {ctx.version}: {bin_dir}/varsmith-lsp.exe {bin_dir}/varsmith.exe\n", "",
        bin_dir + "\n"), outcome)
    results.expect("action on a Windows runner: the zip's programs", ["varsmith-lsp.exe", "varsmith.exe"],
                   sorted(os.listdir(bin_dir)))
    # On macOS the step fails with install.sh's own words, installing nothing.
    work = os.path.join(ctx.scratch, "action", "macOS")
    os.makedirs(work)
    outcome, temp = run_step(ctx, action, {}, "macOS", work, ("Darwin", "arm64"))
    results.expect("action on a macOS runner: install.sh's error, nothing installed", (
        1, "", "install.sh: no release archive for Darwin arm64 (there are archives for Linux on x86_64 and "
               "aarch64, and for Windows on x86_64): use npx varsmith, or build from source (see the README)\n",
        "", []), outcome + (sorted(os.listdir(os.path.join(temp))),))
