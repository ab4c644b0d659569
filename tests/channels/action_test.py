"""action.yml: checked by the action validator, then its step's script run
as a runner runs a composite action's bash step (bash --noprofile --norc
-eo pipefail), with the step's env worked out from the inputs, and
RUNNER_OS, RUNNER_TEMP and GITHUB_PATH set."""

import os
import re
import subprocess

import yaml

from common import ROOT, TOOLS, clean_env, expect_examples, run_examples
from installer_test import SEARCH_PATHS, where_to_add


def run_step(ctx, action, inputs, runner_os, work):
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
    env = clean_env(RUNNER_OS=runner_os, RUNNER_TEMP=temp, GITHUB_PATH=github_path,
                    HOME=os.path.join(work, "home"),
                    # The job's env: the release directory on the local web server.
                    VARSMITH_DOWNLOAD_URL=f"{ctx.web}/{'other' if inputs else 'good'}",
                    **{k: expand(str(v)) for k, v in step.get("env", {}).items()})
    for name in SEARCH_PATHS:
        env.pop(name, None)
    proc = subprocess.run(["bash", "--noprofile", "--norc", "-eo", "pipefail", script], cwd=work, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    with open(github_path, encoding="utf-8") as f:
        added = f.read()
    return (proc.returncode, proc.stdout.decode(), proc.stderr.decode(), added), temp


def test(results, ctx):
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
    for runner_os in ("macOS", "Windows"):
        work = os.path.join(ctx.scratch, "action", runner_os)
        os.makedirs(work)
        outcome, temp = run_step(ctx, action, {}, runner_os, work)
        results.expect(f"action on a {runner_os} runner: fails, pointing to npx", (
            1, f"::error::varsmith: no release archive fits a {runner_os} runner; use npx varsmith there "
               "(Node.js is on every runner)\n", "", ""), outcome)
        results.expect(f"action on a {runner_os} runner: nothing installed", [], os.listdir(temp))
