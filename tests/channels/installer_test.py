"""install.sh, run by dash and by busybox sh, downloading with curl and with
wget from python3's web server on 127.0.0.1, which serves the release
directory and broken copies of it. A failure must be one line, and leave
nothing installed and nothing behind. The README's lines run as written,
from the root of the checkout."""

import hashlib
import io
import os
import platform
import shutil
import subprocess
import tarfile
import zipfile

import sys

from common import ROOT, clean_env, expect_examples, fake_uname, run_examples

sys.path.insert(0, os.path.join(ROOT, "tests", "docs"))
from doc_blocks import block  # noqa: E402

SHELLS = {"dash": ["dash"], "busybox sh": ["busybox", "sh"]}
# Git Bash runs it with bash.
BASH = ["bash"]
DOWNLOADERS = ("curl", "wget")
ARCH = {"x86_64": "x86_64", "aarch64": "aarch64"}[platform.machine()]
# What uname -s says in Git Bash on 64-bit Windows (MSYS2 says MSYS_NT-...).
WINDOWS_UNAME = "MINGW64_NT-10.0"
# A Mac's uname -m, and the archive install.sh must pick there.
MACS = {"arm64": "aarch64-macos", "x86_64": "x86_64-macos"}


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


# What a release before the language server held: its files are left out.
WITHOUT_SERVER = ("varsmith-lsp", "varsmith-lsp.1")


def rerooted(archive, old, new):
    """The archive with its top directory renamed, as an earlier release's,
    and without the server."""
    out = io.BytesIO()
    with tarfile.open(fileobj=io.BytesIO(archive)) as src, tarfile.open(fileobj=out, mode="w:gz") as dst:
        for member in src.getmembers():
            if os.path.basename(member.name) in WITHOUT_SERVER:
                continue
            data = src.extractfile(member).read() if member.isfile() else None
            member.name = new + member.name[len(old):]
            dst.addfile(member, io.BytesIO(data) if data is not None else None)
    return out.getvalue()


def releases(ctx):
    """The directories the web server serves: the release as scripts/release
    wrote it, an earlier release, and broken copies."""
    root = os.path.join(ctx.scratch, "releases")
    v, name = ctx.version, f"varsmith-{ctx.version}-{ARCH}-linux.tar.gz"
    shutil.copytree(ctx.dist, os.path.join(root, "good"))
    with open(os.path.join(ctx.dist, name), "rb") as f:
        archive = f.read()
    with open(os.path.join(ctx.dist, "SHA256SUMS"), "rb") as f:
        sums = f.read()
    line = f"{sha256(archive)}  {name}\n".encode()
    assert line in sums
    other = rerooted(archive, f"varsmith-{v}-{ARCH}-linux", f"varsmith-0.1.1-{ARCH}-linux")
    other_name = f"varsmith-0.1.1-{ARCH}-linux.tar.gz"
    write(os.path.join(root, "other", other_name), other)
    write(os.path.join(root, "other", "SHA256SUMS"), f"{sha256(other)}  {other_name}\n".encode())
    flipped = bytearray(archive)
    flipped[len(flipped) // 2] ^= 1
    write(os.path.join(root, "tampered-archive", name), bytes(flipped))
    write(os.path.join(root, "tampered-archive", "SHA256SUMS"), sums)
    write(os.path.join(root, "tampered-sums", name), archive)
    write(os.path.join(root, "tampered-sums", "SHA256SUMS"), sums.replace(line, b"0" + line[1:]))
    write(os.path.join(root, "no-archive", "SHA256SUMS"), sums)
    write(os.path.join(root, "no-sums", name), archive)
    write(os.path.join(root, "no-line", name), archive)
    write(os.path.join(root, "no-line", "SHA256SUMS"), sums.replace(line, b""))
    return root


def tool_dirs(ctx):
    """A PATH per downloader, with every command of the system but the other
    downloader."""
    dirs = {}
    for downloader in DOWNLOADERS:
        path = dirs[downloader] = os.path.join(ctx.scratch, f"path-{downloader}")
        os.makedirs(path)
        for system_dir in ("/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"):
            if not os.path.isdir(system_dir):
                continue
            for name in os.listdir(system_dir):
                if name not in DOWNLOADERS or name == downloader:
                    link = os.path.join(path, name)
                    if not os.path.lexists(link):
                        os.symlink(os.path.join(system_dir, name), link)
    return dirs


def macos_binaries(ctx, target):
    """The programs of a macOS archive, as they land under a prefix."""
    name = f"varsmith-{ctx.version}-{target}"
    with tarfile.open(os.path.join(ctx.dist, f"{name}.tar.gz")) as archive:
        return {f"bin/{program}": ("0o755", archive.extractfile(f"{name}/{program}").read())
                for program in ("varsmith", "varsmith-lsp")}


def tree(path):
    """Every file under `path`, with its mode and content."""
    found = {}
    for top, _, files in os.walk(path):
        for name in files:
            full = os.path.join(top, name)
            with open(full, "rb") as f:
                found[os.path.relpath(full, path)] = (oct(os.stat(full).st_mode & 0o777), f.read())
    return found


def source(*parts):
    with open(os.path.join(ROOT, *parts), "rb") as f:
        return f.read()


# The variables install.sh looks at to say what to add where.
SEARCH_PATHS = ("MANPATH", "XDG_DATA_DIRS", "FPATH")


def where_to_add(prefix, bin_dir=None):
    """The line install.sh prints after a prefix of one's own (or a
    directory for the programs), none of it set yet."""
    if bin_dir:
        return f"install.sh: to find them, add to your shell's start-up file: export PATH={bin_dir}:\"$PATH\"\n"
    return (f"install.sh: to find them, add to your shell's start-up file: export PATH={prefix}/bin:\"$PATH\" "
            f"MANPATH={prefix}/share/man:\"$MANPATH\" "
            f"XDG_DATA_DIRS={prefix}/share:\"${{XDG_DATA_DIRS:-/usr/local/share:/usr/share}}\"; "
            f"and add to ~/.zshrc: fpath=({prefix}/share/zsh/site-functions $fpath)\n")


def quoted(word):
    """`word` in single quotes, as a shell reads it back."""
    return "'" + word.replace("'", "'\\''") + "'"


def installer(ctx, shell, downloader, url, args, work, extra_path=None, search=None):
    """Runs install.sh as `curl ... | sh -s -- ARGS` would, from a file;
    `search`: MANPATH and the like as the user has them (none, by default)."""
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    path = ctx.paths[downloader] if extra_path is None else extra_path + os.pathsep + ctx.paths[downloader]
    env = clean_env(PATH=path, HOME=os.path.join(work, "home"), TMPDIR=tmp, VARSMITH_DOWNLOAD_URL=url)
    for name in SEARCH_PATHS:
        env.pop(name, None)
    env.update(search or {})
    proc = subprocess.run({**SHELLS, "bash": BASH}[shell] + [os.path.join(ROOT, "install.sh")] + args, cwd=work, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode(), sorted(os.listdir(tmp))


def found_after(work, line):
    """The export of install.sh's last line, run by a shell as a start-up
    file would: where the shell then finds varsmith, and man its page."""
    export = line.split("add to your shell's start-up file: ", 1)[1].split("; and add to", 1)[0]
    proc = subprocess.run(["sh", "-c", export + '\ncommand -v varsmith && man -w varsmith'], env=clean_env(
        PATH="/usr/bin:/bin", HOME=os.path.join(work, "home")), stdin=subprocess.DEVNULL, capture_output=True,
        timeout=60)
    return proc.returncode, proc.stdout.decode(), proc.stderr


def test(results, ctx):
    ctx.paths = tool_dirs(ctx)
    v, web = ctx.version, ctx.web
    name = f"varsmith-{v}-{ARCH}-linux.tar.gz"
    with tarfile.open(os.path.join(ctx.dist, name)) as archive:
        binaries = {program: ("0o755", archive.extractfile(f"varsmith-{v}-{ARCH}-linux/{program}").read())
                    for program in ("varsmith", "varsmith-lsp")}
    full = {"bin/varsmith": binaries["varsmith"], "bin/varsmith-lsp": binaries["varsmith-lsp"],
            "share/man/man1/varsmith.1": ("0o644", source("doc", "varsmith.1")),
            "share/man/man1/varsmith-lsp.1": ("0o644", source("doc", "varsmith-lsp.1")),
            "share/bash-completion/completions/varsmith": ("0o644", source("completions", "varsmith.bash")),
            "share/zsh/site-functions/_varsmith": ("0o644", source("completions", "_varsmith")),
            "share/fish/vendor_completions.d/varsmith.fish": ("0o644", source("completions", "varsmith.fish"))}
    readme_lines(results, ctx, full, binaries)
    count = 0
    for shell in SHELLS:
        for downloader in DOWNLOADERS:
            label = f"install.sh under {shell} with {downloader}"

            def work():
                nonlocal count
                count += 1
                path = os.path.join(ctx.scratch, "installs", str(count))
                os.makedirs(path)
                return path

            w = work()
            prefix = os.path.join(w, "prefix")
            results.expect(f"{label}: --prefix", (
                0, f"installed varsmith {v}: {prefix}/bin/varsmith {prefix}/bin/varsmith-lsp\n"
                   + where_to_add(prefix), "", []),
                           installer(ctx, shell, downloader, f"{web}/good", ["--prefix", prefix], w))
            results.expect(f"{label}: the files under the prefix", full, tree(prefix))
            expect_examples(results, f"{label}: the installed binary", ctx.expected,
                            run_examples([os.path.join(prefix, "bin", "varsmith")]))

            w = work()
            default = os.path.join(w, "home", ".local")
            results.expect(f"{label}: ~/.local by default", (
                0, f"installed varsmith {v}: {default}/bin/varsmith {default}/bin/varsmith-lsp\n", "", []),
                installer(ctx, shell, downloader, f"{web}/good/", [], w))
            results.expect(f"{label}: the files under ~/.local", full, tree(default))

            w = work()
            bin_dir = os.path.join(w, "tools")
            results.expect(f"{label}: --bin-dir", (
                0, f"installed varsmith {v}: {bin_dir}/varsmith {bin_dir}/varsmith-lsp\n"
                   + where_to_add(None, bin_dir), "", []),
                installer(ctx, shell, downloader, f"{web}/good", ["--bin-dir", bin_dir], w))
            results.expect(f"{label}: the programs alone in --bin-dir", binaries, tree(bin_dir))

            w = work()
            prefix = os.path.join(w, "prefix")
            results.expect(f"{label}: --version picks the release", (
                0, f"installed varsmith 0.1.1: {prefix}/bin/varsmith\n" + where_to_add(prefix), "", []),
                installer(ctx, shell, downloader, f"{web}/other", ["--version", "v0.1.1", "--prefix", prefix], w))
            results.expect(f"{label}: the other release's files, which have no server", {
                file: entry for file, entry in full.items() if os.path.basename(file) not in WITHOUT_SERVER},
                tree(prefix))

            # Each search path already holding its directory: only zsh's is
            # left, which the environment does not show. A prefix that the
            # shell must be given quoted.
            w = work()
            prefix = os.path.join(w, "my prefix's")
            search = {"MANPATH": f"/usr/share/man:{prefix}/share/man",
                      "XDG_DATA_DIRS": f"{prefix}/share:/usr/share"}
            results.expect(f"{label}: --prefix, where PATH, MANPATH and XDG_DATA_DIRS have it", (
                0, f"installed varsmith {v}: {prefix}/bin/varsmith {prefix}/bin/varsmith-lsp\n"
                   f"install.sh: to find them, add to ~/.zshrc: fpath=({quoted(prefix + '/share/zsh/site-functions')} $fpath)\n",
                "", []),
                installer(ctx, shell, downloader, f"{web}/good", ["--prefix", prefix], w,
                          os.path.join(prefix, "bin"), search))
            w = work()
            prefix = os.path.join(w, "my prefix's")
            outcome = installer(ctx, shell, downloader, f"{web}/good", ["--prefix", prefix], w)
            results.expect(f"{label}: --prefix that the shell must be given quoted", (
                0, f"installed varsmith {v}: {prefix}/bin/varsmith {prefix}/bin/varsmith-lsp\n"
                   "install.sh: to find them, add to your shell's start-up file: "
                   f"export PATH={quoted(prefix + '/bin')}:\"$PATH\" MANPATH={quoted(prefix + '/share/man')}:\"$MANPATH\" "
                   f"XDG_DATA_DIRS={quoted(prefix + '/share')}:\"${{XDG_DATA_DIRS:-/usr/local/share:/usr/share}}\"; "
                   f"and add to ~/.zshrc: fpath=({quoted(prefix + '/share/zsh/site-functions')} $fpath)\n", "", []),
                outcome)
            results.expect(f"{label}: the line, run by a shell, finds the program and its page", (
                0, f"{prefix}/bin/varsmith\n{prefix}/share/man/man1/varsmith.1\n", b""),
                found_after(w, outcome[1].splitlines()[-1]))

            w = work()
            results.expect(f"{label}: --prefix with --bin-dir: one line, nothing installed", (
                1, "", "install.sh: give --prefix DIR or --bin-dir DIR, not both (usage: install.sh [--prefix DIR | "
                       "--bin-dir DIR] [--version VERSION])\n", [], False),
                installer(ctx, shell, downloader, f"{web}/good", ["--prefix", os.path.join(w, "p"), "--bin-dir",
                                                                  os.path.join(w, "b")], w)
                + (os.path.exists(os.path.join(w, "p")) or os.path.exists(os.path.join(w, "b")),))

            for directory, line in (
                    ("tampered-archive", f"{name} does not match its checksum in SHA256SUMS: not installed"),
                    ("tampered-sums", f"{name} does not match its checksum in SHA256SUMS: not installed"),
                    ("no-archive", f"could not download {web}/no-archive/{name} (HTTP 404)"),
                    ("no-sums", f"could not download {web}/no-sums/SHA256SUMS (HTTP 404)"),
                    ("no-line", f"SHA256SUMS has no checksum for {name}")):
                w = work()
                prefix = os.path.join(w, "prefix")
                results.expect(f"{label}: {directory}: one line, nothing installed", (
                    1, "", f"install.sh: {line}\n", [], False),
                    installer(ctx, shell, downloader, f"{web}/{directory}", ["--prefix", prefix], w)
                    + (os.path.exists(prefix),))
            for machine, target in MACS.items():
                w = work()
                prefix = os.path.join(w, "prefix")
                results.expect(f"{label}: Darwin {machine}: installs the {target} archive", (
                    0, f"installed varsmith {v}: {prefix}/bin/varsmith {prefix}/bin/varsmith-lsp\n"
                       + where_to_add(prefix), "", []),
                    installer(ctx, shell, downloader, f"{web}/good", ["--prefix", prefix], w,
                              fake_uname(ctx.scratch, "Darwin", machine)))
                results.expect(f"{label}: Darwin {machine}: the files under the prefix",
                               dict(full, **macos_binaries(ctx, target)), tree(prefix))
            for system, machine in (("Darwin", "ppc"), ("Linux", "riscv64"), ("FreeBSD", "amd64")):
                w = work()
                prefix = os.path.join(w, "prefix")
                results.expect(f"{label}: {system} {machine}: one line, nothing installed", (
                    1, "", f"install.sh: no release archive for {system} {machine} (there are archives for "
                           "Linux and macOS on x86_64 and aarch64, and for Windows on x86_64): use npx varsmith, or build "
                           "from source (see the README)\n", [], False),
                    installer(ctx, shell, downloader, f"{web}/good", ["--prefix", prefix], w,
                              fake_uname(ctx.scratch, system, machine)) + (os.path.exists(prefix),))

    test_windows(results, ctx, work)


def test_windows(results, ctx, work):
    """install.sh under bash with uname saying Git Bash on Windows: it picks
    the Windows zip, checks it against SHA256SUMS, and installs its .exe
    programs, man pages and completions."""
    v, web = ctx.version, ctx.web
    name = f"varsmith-{v}-x86_64-windows"
    with zipfile.ZipFile(os.path.join(ctx.dist, name + ".zip")) as archive:
        exe = {program: ("0o755", archive.read(f"{name}/{program}.exe")) for program in ("varsmith", "varsmith-lsp")}
    w = work()
    prefix = os.path.join(w, "prefix")
    results.expect(f"install.sh under bash on {WINDOWS_UNAME} x86_64: --prefix, from the zip", (
        0, f"installed varsmith {v}: {prefix}/bin/varsmith-lsp.exe {prefix}/bin/varsmith.exe\n"
           + where_to_add(prefix), "", []),
        installer(ctx, "bash", "curl", f"{web}/good", ["--prefix", prefix], w,
                  fake_uname(ctx.scratch, WINDOWS_UNAME, "x86_64")))
    results.expect(f"install.sh on {WINDOWS_UNAME}: the zip's files under the prefix", {
        "bin/varsmith.exe": exe["varsmith"], "bin/varsmith-lsp.exe": exe["varsmith-lsp"],
        "share/man/man1/varsmith.1": ("0o644", source("doc", "varsmith.1")),
        "share/man/man1/varsmith-lsp.1": ("0o644", source("doc", "varsmith-lsp.1")),
        "share/bash-completion/completions/varsmith": ("0o644", source("completions", "varsmith.bash")),
        "share/zsh/site-functions/_varsmith": ("0o644", source("completions", "_varsmith")),
        "share/fish/vendor_completions.d/varsmith.fish": ("0o644", source("completions", "varsmith.fish"))},
        tree(prefix))

def readme_lines(results, ctx, full, binaries):
    """Each line of the README's install.sh block, run by sh from the root of
    the checkout with HOME a scratch directory, in a mount namespace whose
    /usr/local is an empty file system, so that the line for /usr/local
    writes there and nowhere else."""
    if os.geteuid() != 0 or subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        results.skip("the README's install.sh lines", "one writes /usr/local, which only a mount namespace "
                                                      "(as root) keeps apart")
        return
    v = ctx.version
    for n, line in enumerate(block("README.md", "install-sh").splitlines()):
        work = os.path.join(ctx.scratch, "readme-install", str(n))
        home, tmp, usr_local = (os.path.join(work, name) for name in ("home", "tmp", "usr-local.tar"))
        for directory in (home, tmp):
            os.makedirs(directory)
        env = clean_env(PATH=ctx.paths["curl"], HOME=home, TMPDIR=tmp, VARSMITH_DOWNLOAD_URL=f"{ctx.web}/good")
        for name in SEARCH_PATHS:
            env.pop(name, None)
        proc = subprocess.run(["unshare", "-m", "sh", "-c", 'mount -t tmpfs tmpfs /usr/local && sh -c "$1"; '
                               'status=$?; tar -C /usr/local -cf "$2" . && exit $status', "sh", line, usr_local],
                              cwd=ROOT, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        in_usr_local = {}
        if os.path.exists(usr_local):
            with tarfile.open(usr_local) as archive:
                in_usr_local = {os.path.normpath(m.name): (oct(m.mode & 0o777), archive.extractfile(m).read())
                                for m in archive.getmembers() if m.isfile()}
        # What each line of the block says it installs, where.
        # and what it says to add: for /usr/local, only PATH, which this PATH
        # lacks (the other search paths hold it by default).
        add_path = "install.sh: to find them, add to your shell's start-up file: export PATH={}:\"$PATH\"\n"
        where, files, hint = {
            0: (os.path.join(home, ".local"), full, ""),
            1: ("/usr/local", full, add_path.format("/usr/local/bin")),
            2: (os.path.join(home, "bin"), binaries, add_path.format(os.path.join(home, "bin"))),
        }[n]
        installed = " ".join(f"{where}/{path}" for path in sorted(files)
                             if os.path.dirname(path) in ("", "bin"))
        results.expect(f"README: {line}", (0, f"installed varsmith {v}: {installed}\n" + hint, "", []),
                       (proc.returncode, proc.stdout.decode(), proc.stderr.decode(), sorted(os.listdir(tmp))))
        results.expect(f"README: {line}: the files", files,
                       in_usr_local if where == "/usr/local" else tree(where))
