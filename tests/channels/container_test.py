"""The container image that scripts/release --image saved: its manifest list
(amd64 and arm64, created at the release's time), each image's config and
file system, and the image run for real: its file system exported and its
entry point run with a new root and the examples bind-mounted at /work, with
the working directory and arguments its config gives (unshare), as a
container runtime would, where podman cannot run containers; with podman
too, where it can. The arm64 image runs under qemu-user, put beside its root."""

import datetime
import io
import json
import os
import shutil
import subprocess
import sys
import tarfile

from common import ROOT, RUNS, clean_env, expect_examples, run_examples

sys.path.insert(0, os.path.join(ROOT, "tests", "docs"))
from doc_blocks import block  # noqa: E402

IMAGE = "localhost/varsmith-channel-test"
INDEX = "application/vnd.oci.image.index.v1+json"
ARCHIVES = {"amd64": "x86_64-linux", "arm64": "aarch64-linux"}
EMULATORS = {"amd64": None, "arm64": "qemu-aarch64-static"}


def podman(args, **kwargs):
    return subprocess.run(["podman"] + args, stdin=subprocess.DEVNULL, capture_output=True, timeout=600,
                          **kwargs)


def release_time():
    """The time scripts/release gives its files: the commit's."""
    proc = subprocess.run(["git", "log", "-1", "--format=%ct"], cwd=ROOT, capture_output=True)
    return int(proc.stdout or 0) if proc.returncode == 0 else 0


def images(path):
    """{architecture: (config, [layer bytes])} of an OCI archive, through its
    index and the manifest list it names."""
    with tarfile.open(path) as archive:
        def blob(descriptor):
            algorithm, digest = descriptor["digest"].split(":")
            return archive.extractfile(f"blobs/{algorithm}/{digest}").read()

        found = {}
        pending = json.load(archive.extractfile("index.json"))["manifests"]
        while pending:
            descriptor = pending.pop(0)
            document = json.loads(blob(descriptor))
            if descriptor.get("mediaType") == INDEX or document.get("mediaType") == INDEX:
                pending.extend(document["manifests"])
                continue
            config = json.loads(blob(document["config"]))
            found[config["architecture"]] = (config, [blob(layer) for layer in document["layers"]])
        return found


def export(layers, root):
    """The file system the layers make, unpacked in order into `root`."""
    for layer in layers:
        with tarfile.open(fileobj=io.BytesIO(layer)) as tar:
            try:
                tar.extractall(root, filter="fully_trusted")  # as the image has it, owners and modes
            except TypeError:  # a Python before extraction filters
                tar.extractall(root)


def tree(root):
    found = []
    for top, dirs, files in os.walk(root):
        for name in dirs:
            found.append(os.path.relpath(os.path.join(top, name), root) + "/")
        for name in files:
            found.append(os.path.relpath(os.path.join(top, name), root))
    return sorted(found)


def in_root(root, config, emulator):
    """The command that runs the image's entry point in `root`, with the
    directory given bind-mounted at its working directory."""
    settings = config["config"]
    wd = settings.get("WorkingDir") or "/"
    command = settings.get("Entrypoint", []) + settings.get("Cmd", [])
    if emulator:
        command = ["/.emulator/" + os.path.basename(emulator)] + command
    # A runtime makes the working directory where the image has none.
    os.makedirs(os.path.join(root, wd.lstrip("/")), exist_ok=True)

    def build(work):
        script = 'mount --bind "$0" "$1$2" && root=$1 wd=$2 && shift 2 && exec unshare --root="$root" --wd="$wd" "$@"'
        return ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, work, root, wd] + command
    return build


def test_release_image(results, ctx, path):
    found = images(path)
    results.expect("the image: a manifest list of amd64 and arm64", ["amd64", "arm64"], sorted(found))
    created = datetime.datetime.fromtimestamp(release_time(), datetime.timezone.utc)
    for arch, (config, layers) in sorted(found.items()):
        name = f"varsmith-{ctx.version}-{ARCHIVES[arch]}"
        with tarfile.open(os.path.join(ctx.dist, f"{name}.tar.gz")) as archive:
            binary = archive.extractfile(f"{name}/varsmith").read()
        made = datetime.datetime.fromisoformat(config.get("created", "").replace("Z", "+00:00"))
        results.expect(f"the {arch} image: linux, entry point /varsmith in /work, one layer, the release's time",
                       ("linux", ["/varsmith"], None, "/work", 1, created),
                       (config["os"], config["config"].get("Entrypoint"), config["config"].get("Cmd"),
                        config["config"].get("WorkingDir"), len(layers), made))
        root = os.path.join(ctx.scratch, f"image-root-{arch}")
        os.makedirs(root)
        export(layers, root)
        with open(os.path.join(root, "varsmith"), "rb") as f:
            results.expect(f"the {arch} image's file system: the archive's varsmith, and /work",
                           (["varsmith", "work/"], True), (tree(root), f.read() == binary))
        probe = subprocess.run(["unshare", "--mount", "true"], capture_output=True)
        if probe.returncode != 0:
            results.skip(f"the {arch} image run with a new root",
                         f"unshare --mount fails here: {probe.stderr.decode(errors='replace').strip()}")
            continue
        emulator = EMULATORS[arch] and shutil.which(EMULATORS[arch])
        if EMULATORS[arch] and not emulator:
            results.skip(f"the {arch} image run with a new root", f"{EMULATORS[arch]} is not installed")
            continue
        if emulator:
            os.makedirs(os.path.join(root, ".emulator"))
            shutil.copy(emulator, os.path.join(root, ".emulator"))
        expect_examples(results, f"the {arch} image's entry point, run with a new root", ctx.expected,
                        run_examples(None, env=clean_env(), in_dir=in_root(root, config, emulator)))


def test_podman(results, ctx, path):
    """The README's lines: the saved image loaded, as written, in the
    directory that holds it; then run, where podman can run containers."""
    if not shutil.which("podman"):
        results.skip("the image under podman", "podman is not installed")
        return
    load, run = block("README.md", "container").splitlines()
    try:
        proc = subprocess.run(["sh", "-c", load], cwd=ctx.dist, env=clean_env(), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=600)
        # stderr is podman's progress, blob by blob.
        results.expect("README: the saved image loaded as written", (
            0, f"Loaded image: localhost/varsmith:{ctx.version}\n".encode()), (proc.returncode, proc.stdout))
        proc = podman(["tag", f"localhost/varsmith:{ctx.version}", IMAGE])
        results.expect("the loaded image is varsmith:VERSION", 0, proc.returncode)
        proc = podman(["image", "inspect", "--format", "{{json .Config.Entrypoint}} {{.Config.WorkingDir}}",
                       IMAGE])
        results.expect("the loaded image: entry point varsmith, in /work", (0, b'["/varsmith"] /work\n'),
                       (proc.returncode, proc.stdout))
        # Whether containers run here at all: the smallest one there is.
        probe = podman(["run", "--rm", "--network=none", "--entrypoint", "/varsmith", IMAGE, "--version"])
        if probe.returncode != 0:
            reason = probe.stderr.decode(errors="replace").strip().splitlines()[-1:] or ["no message"]
            results.skip("running the image under podman",
                         f"podman cannot run containers on this machine: {reason[0]}")
            return
        # The README's run line, in a directory with a schema and an env file.
        work = os.path.join(ctx.scratch, "readme-container")
        os.makedirs(work)
        for name, text in (("schema.yaml", "PORT: int\n"), (".env", "PORT=80\n")):
            with open(os.path.join(work, name), "w", encoding="utf-8") as f:
                f.write(text)
        proc = subprocess.run(["sh", "-c", run], cwd=work, env=clean_env(), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=600)
        results.expect("README: the image run as written", (0, "\u2713 validation passed\n".encode(), b""),
                       (proc.returncode, proc.stdout, proc.stderr))
        # A closed stdout is podman's, not the program's: left out.
        runs = [run for run in RUNS if not run[1]]
        expected = [outcome for outcome in ctx.expected if not outcome[0].endswith(">&-")]
        expect_examples(results, "podman run", expected, run_examples(
            None, runs=runs, env=clean_env(),
            in_dir=lambda work: ["podman", "run", "--rm", "--network=none", "-v", f"{work}:/work", IMAGE]))
    finally:
        podman(["rmi", "--force", IMAGE, f"localhost/varsmith:{ctx.version}"])


def test(results, ctx):
    path = os.path.join(ctx.dist, f"varsmith-{ctx.version}-linux-image.tar")
    if not os.path.exists(path):
        results.skip("container image", "the release has no image (scripts/release --image)")
        return
    test_release_image(results, ctx, path)
    test_podman(results, ctx, path)
