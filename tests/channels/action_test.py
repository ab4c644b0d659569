"""action.yml: checked by the action validator, then its step's script run
as a runner runs a composite action's bash step (bash --noprofile --norc
-eo pipefail), with the step's env worked out from the inputs, and
RUNNER_OS, RUNNER_TEMP and GITHUB_PATH set. The step the README shows a
user is checked by the validator inside a workflow, and run with its own
inputs."""

import os
import re
import subprocess
import tarfile
import zipfile

import sys

import yaml

from common import ROOT, TOOLS, clean_env, expect_examples, fake_uname, run_examples
from installer_test import SEARCH_PATHS, where_to_add

sys.path.insert(0, os.path.join(ROOT, "tests", "docs"))
from doc_blocks import block  # noqa: E402


def run_step(ctx, action, inputs, runner_os, work, uname=None):
    """Runs the step; `uname`, a (system, machine) pair, is what the runner's
    uname reports, where that is not this machine's."""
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
    path = os.environ["PATH"]
    if uname:
        path = fake_uname(ctx.scratch, *uname) + os.pathsep + path
    env = clean_env(RUNNER_OS=runner_os, RUNNER_TEMP=temp, GITHUB_PATH=github_path, PATH=path,
                    HOME=os.path.join(work, "home"),
                    # The job's env: the release directory on the local web server.
                    VARSMITH_DOWNLOAD_URL=f"{ctx.web}/{'good' if inputs.get('version', ctx.version) == ctx.version else 'other'}",
                    **{k: expand(str(v)) for k, v in step.get("env", {}).items()})
    for name in SEARCH_PATHS:
        env.pop(name, None)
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
            0, f"installed varsmith {version}: {installed}\n" + where_to_add(os.path.dirname(bin_dir)), "",
            bin_dir + "\n"), outcome)
        expect_examples(results, f"action with inputs {inputs}: the binary on PATH", ctx.expected,
                        run_examples([os.path.join(bin_dir, "varsmith")]))
    readme_step(results, ctx, action)
    # A macOS runner, arm64 or Intel: the step installs that Mac's archive,
    # whose programs cannot run here.
    for machine, target in (("arm64", "aarch64-macos"), ("x86_64", "x86_64-macos")):
        work = os.path.join(ctx.scratch, "action", f"macOS-{machine}")
        os.makedirs(work)
        outcome, temp = run_step(ctx, action, {}, "macOS", work, ("Darwin", machine))
        bin_dir = os.path.join(temp, "varsmith", "bin")
        results.expect(f"action on a macOS {machine} runner: installs {ctx.version} and adds it to PATH", (
            0, f"installed varsmith {ctx.version}: {bin_dir}/varsmith {bin_dir}/varsmith-lsp\n"
               + where_to_add(os.path.dirname(bin_dir)), "", bin_dir + "\n"), outcome)
        name = f"varsmith-{ctx.version}-{target}"
        with tarfile.open(os.path.join(ctx.dist, f"{name}.tar.gz")) as archive:
            released = {program: archive.extractfile(f"{name}/{program}").read()
                        for program in ("varsmith", "varsmith-lsp")}
        installed = {}
        for program in sorted(os.listdir(bin_dir)):
            with open(os.path.join(bin_dir, program), "rb") as f:
                installed[program] = f.read()
        results.expect(f"action on a macOS {machine} runner: the {target} programs on PATH", released, installed)
    # A Windows runner's bash is Git Bash: install.sh takes the zip there.
    work = os.path.join(ctx.scratch, "action", "Windows")
    os.makedirs(work)
    outcome, temp = run_step(ctx, action, {}, "Windows", work, ("MINGW64_NT-10.0-20348", "x86_64"))
    bin_dir = os.path.join(temp, "varsmith", "bin")
    results.expect("action on a Windows runner: installs the zip's programs and adds them to PATH", (
        0, f"installed varsmith {ctx.version}: {bin_dir}/varsmith-lsp.exe {bin_dir}/varsmith.exe\n"
           + where_to_add(os.path.dirname(bin_dir)), "", bin_dir + "\n"), outcome)
    name = f"varsmith-{ctx.version}-x86_64-windows"
    with zipfile.ZipFile(os.path.join(ctx.dist, f"{name}.zip")) as archive:
        released = {f"{program}.exe": archive.read(f"{name}/{program}.exe") for program in ("varsmith", "varsmith-lsp")}
    installed = {}
    for program in sorted(os.listdir(bin_dir)):
        with open(os.path.join(bin_dir, program), "rb") as f:
            installed[program] = f.read()
    results.expect("action on a Windows runner: the zip's programs on PATH", released, installed)


def readme_step(results, ctx, action):
    """The README's step, in the smallest workflow around it: the validator
    takes it, it names this action at this release, and its inputs install
    that release."""
    text = block("README.md", "action-step")
    work = os.path.join(ctx.scratch, "action", "readme")
    os.makedirs(work)
    workflow = os.path.join(work, "check-env.yml")
    with open(workflow, "w", encoding="utf-8") as f:
        f.write("on: push\njobs:\n  env:\n    runs-on: ubuntu-latest\n    steps:\n"
                + "".join(f"      {line}\n" if line else "\n" for line in text.splitlines()))
    proc = subprocess.run([os.path.join(TOOLS, "action-validator"), workflow], capture_output=True, timeout=120)
    results.expect("action-validator: the README's step in a workflow", (0, b"", b""),
                   (proc.returncode, proc.stdout, proc.stderr))
    (step,) = yaml.safe_load(text)
    results.expect("the README's step: this action at this release, installing it",
                   (f"v{ctx.version}", {"version": ctx.version}),
                   (step["uses"].partition("@")[2], {k: str(v) for k, v in step["with"].items()}))
    outcome, temp = run_step(ctx, action, {k: str(v) for k, v in step["with"].items()}, "Linux", work)
    bin_dir = os.path.join(temp, "varsmith", "bin")
    results.expect("the README's step: installs and adds to PATH", (
        0, f"installed varsmith {ctx.version}: {bin_dir}/varsmith {bin_dir}/varsmith-lsp\n"
           + where_to_add(os.path.dirname(bin_dir)), "", bin_dir + "\n"), outcome)
