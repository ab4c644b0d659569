"""The container image: built from Containerfile with podman, then the
three subcommands run on a mounted directory, as the README shows, where
this machine can run containers at all."""

import os
import shutil
import subprocess
import tarfile

from common import RUNS, clean_env, expect_examples, run_examples

IMAGE = "localhost/varsmith-channel-test"


def podman(args, **kwargs):
    return subprocess.run(["podman"] + args, stdin=subprocess.DEVNULL, capture_output=True, timeout=600,
                          **kwargs)


def test(results, ctx):
    if not shutil.which("podman"):
        results.skip("container image", "podman is not installed")
        return
    context = os.path.join(ctx.scratch, "image")
    os.makedirs(context)
    name = f"varsmith-{ctx.version}-x86_64-linux"
    with tarfile.open(os.path.join(ctx.dist, f"{name}.tar.gz")) as archive:
        with open(os.path.join(context, "varsmith"), "wb") as f:
            f.write(archive.extractfile(f"{name}/varsmith").read())
    os.chmod(os.path.join(context, "varsmith"), 0o755)
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    try:
        proc = podman(["build", "--quiet", "-f", os.path.join(root, "Containerfile"), "-t", IMAGE, context])
        if not results.expect("podman build -f Containerfile", 0, proc.returncode):
            print(proc.stderr.decode(errors="replace"))
            return
        proc = podman(["image", "inspect", "--format",
                       "{{json .Config.Entrypoint}} {{.Config.WorkingDir}} {{len .RootFS.Layers}}", IMAGE])
        results.expect("the image: entry point varsmith, in /work, one layer",
                       (0, b'["/varsmith"] /work 1\n'), (proc.returncode, proc.stdout))
        # Whether containers run here at all: the smallest one there is.
        probe = podman(["run", "--rm", "--network=none", "--entrypoint", "/varsmith", IMAGE, "--version"])
        if probe.returncode != 0:
            reason = probe.stderr.decode(errors="replace").strip().splitlines()[-1:] or ["no message"]
            results.skip("running the image", f"podman cannot run containers on this machine: {reason[0]}")
            return
        # The subcommands on a mounted copy of the examples, as the README
        # shows. A closed stdout is podman's, not the program's: left out.
        runs = [run for run in RUNS if not run[1]]
        expected = [outcome for outcome in ctx.expected if not outcome[0].endswith(">&-")]
        expect_examples(results, "podman run", expected, run_examples(
            None, runs=runs, env=clean_env(),
            in_dir=lambda work: ["podman", "run", "--rm", "--network=none", "-v", f"{work}:/work", IMAGE]))
    finally:
        podman(["rmi", "--force", IMAGE])
