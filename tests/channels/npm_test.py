"""npm: the tarballs of scripts/release published to the local registry with
npm, as a release would publish them, then installed and run as a user does:
npm install, npm ci, npm install -g and npx, the other platforms' packages,
the clear error where none fits, and Ctrl-C through the launcher; and
varsmith-lsp, the second program, answering an editor's session through the
launcher as the native server does, on Linux, and its clear error on Windows,
whose package does not hold it."""

import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tarfile
import time

from common import ROOT, RUNS, clean_env, expect_examples, run_examples

sys.path.insert(0, os.path.join(ROOT, "tests", "docs"))
from doc_blocks import block  # noqa: E402

PLATFORMS = {"linux-x64": ("linux", "x64"), "linux-arm64": ("linux", "arm64"),
             "win32-x64": ("win32", "x64"), "darwin-arm64": ("darwin", "arm64"),
             "darwin-x64": ("darwin", "x64")}
# The programs each platform's package holds. The main package has a bin
# entry for every one of them.
PROGRAMS = {"linux": ["varsmith", "varsmith-lsp"], "darwin": ["varsmith", "varsmith-lsp"],
            "win32": ["varsmith", "varsmith-lsp"]}
# The release archive whose programs each macOS package holds.
MACOS_ARCHIVES = {"darwin-arm64": "aarch64-macos", "darwin-x64": "x86_64-macos"}


def npm(results, name, args, cwd, env):
    """Runs npm; a failure is a failed check with npm's own words."""
    proc = subprocess.run(["npm"] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=600)
    if not results.expect(f"{name}: npm {' '.join(args)} succeeds", 0, proc.returncode):
        print(proc.stdout.decode(errors="replace") + proc.stderr.decode(errors="replace"))
    return proc


def project(ctx, name):
    path = os.path.join(ctx.scratch, "projects", name)
    os.makedirs(path)
    with open(os.path.join(path, "package.json"), "w", encoding="utf-8") as f:
        json.dump({"name": name, "version": "1.0.0", "private": True}, f)
    return path


def platform_packages(path):
    scope = os.path.join(path, "node_modules", "@varsmith")
    return sorted(os.listdir(scope)) if os.path.isdir(scope) else []


def manifests(ctx):
    """The package.json of each tarball, by package name."""
    found = {}
    for name in sorted(os.listdir(ctx.dist)):
        if name.endswith(".tgz"):
            with tarfile.open(os.path.join(ctx.dist, name)) as tar:
                manifest = json.load(tar.extractfile("package/package.json"))
                found[manifest["name"]] = (name, manifest, sorted(tar.getnames()))
    return found


def project_url():
    """The project's address, from the one place that holds it: install.sh."""
    with open(os.path.join(ROOT, "install.sh"), encoding="utf-8") as f:
        return re.search(r"^project_url=(\S+)$", f.read(), re.M).group(1)


def metadata(home):
    """What package.json says of where the project is, and its man pages."""
    return {"homepage": home, "repository": {"type": "git", "url": f"git+{home}.git"},
            "bugs": {"url": f"{home}/issues"}, "man": ["doc/varsmith.1", "doc/varsmith-lsp.1"]}


def test_tarballs(results, ctx, packages):
    v = ctx.version
    with open(os.path.join(ROOT, "package.json"), encoding="utf-8") as f:
        root = json.load(f)
    results.expect("package.json: the project's address as install.sh has it, and the man pages",
                   metadata(project_url()), {key: root.get(key) for key in metadata("")})
    results.expect("package.json: a bin entry per program, and the hooks' batch runner",
                   {program: f"npm/bin/{program}.js" for program in PROGRAMS["linux"] + ["varsmith-hook"]},
                   root.get("bin"))
    results.expect("tarballs: one main package and one per platform",
                   ["@varsmith/darwin-arm64", "@varsmith/darwin-x64", "@varsmith/linux-arm64",
                    "@varsmith/linux-x64", "@varsmith/win32-x64", "varsmith"],
                   sorted(packages))
    for platform, (os_name, cpu) in PLATFORMS.items():
        tarball, manifest, files = packages[f"@varsmith/{platform}"]
        results.expect(f"{tarball}: name", f"varsmith-{platform}-{v}.tgz", tarball)
        # No libc field (the binaries are static), no scripts of any kind.
        results.expect(f"{tarball}: manifest", {
            "name": f"@varsmith/{platform}", "version": v,
            "description": manifest.get("description"), "license": "MIT",
            "os": [os_name], "cpu": [cpu], "preferUnplugged": True,
            "publishConfig": {"access": "public"}, "files": ["bin/"]}, manifest)
        exe = ".exe" if os_name == "win32" else ""
        results.expect(f"{tarball}: files", sorted(
            ["package/LICENSE", "package/README.md", "package/package.json"]
            + [f"package/bin/{program}{exe}" for program in PROGRAMS[os_name]]), files)
    tarball, manifest, files = packages["varsmith"]
    results.expect(f"{tarball}: the root package.json, at this version", (root, v), (manifest, manifest["version"]))
    results.expect(f"{tarball}: optional dependencies pinned to the version",
                   {f"@varsmith/{p}": v for p in PLATFORMS}, manifest.get("optionalDependencies"))
    results.expect(f"{tarball}: no scripts", None, manifest.get("scripts"))
    results.expect(f"{tarball}: files", sorted(
        ["package/LICENSE", "package/README.md", "package/npm/launcher.js", "package/npm/hook.js",
         "package/package.json", "package/doc/varsmith.1", "package/doc/varsmith-lsp.1"]
        + [f"package/npm/bin/{program}.js" for program in PROGRAMS["linux"] + ["varsmith-hook"]]), files)


def publish(results, ctx, packages):
    order = sorted(packages, key=lambda name: name == "varsmith")  # the main package last
    for name in order:
        npm(results, f"publish {name}", ["publish", os.path.join(ctx.dist, packages[name][0])], ctx.scratch,
            ctx.npm_env)
    proc = subprocess.run(["npm", "view", f"varsmith@{ctx.version}", "version", "bin", "--json"],
                          env=ctx.npm_env, capture_output=True, timeout=120)
    with open(os.path.join(ROOT, "package.json"), encoding="utf-8") as f:
        bins = json.load(f)["bin"]
    results.expect("the registry serves the main package", (0, {"version": ctx.version, "bin": bins}),
                   (proc.returncode, json.loads(proc.stdout or "null")))
    proc = subprocess.run(["npm", "view", f"varsmith@{ctx.version}", "homepage", "repository", "bugs", "man",
                           "--json"], env=ctx.npm_env, capture_output=True, timeout=120)
    results.expect("the registry serves the project's address and the man pages", (0, metadata(project_url())),
                   (proc.returncode, json.loads(proc.stdout or "null")))


def launcher_error(platform, reason, program="varsmith"):
    return (f"{program}: error: no binary for {platform}: {reason}; build it from source instead "
            "(see the README of varsmith)\n").encode()


def missing_error(platform, package, what_to_run, program="varsmith"):
    return (f"{program}: error: no binary for {platform}: {package} is not installed: npm may have failed to "
            f"fetch it, or optional dependencies were left out; {what_to_run}, or build it from source instead "
            "(see the README of varsmith)\n").encode()


def other_platform_error(platform, package, others, program="varsmith"):
    exe = ".exe" if platform.startswith("win32") else ""
    return (f"{program}: error: no binary for {platform}: {package}/bin/{program}{exe} is not installed, as "
            f"node_modules was installed for another platform (it has {others}); install again on this machine, "
            "or build it from source instead (see the README of varsmith)\n").encode()


def fake_platform(ctx, path, platform, arch, program="varsmith"):
    """Node started with its platform faked, as on a machine no package fits."""
    preload = os.path.join(ctx.scratch, f"fake-{platform}-{arch}.js")
    with open(preload, "w", encoding="utf-8") as f:
        f.write(f'Object.defineProperty(process, "platform", {{ value: "{platform}" }});\n'
                f'Object.defineProperty(process, "arch", {{ value: "{arch}" }});\n')
    return ["node", "--require", preload, os.path.join(path, "node_modules", "varsmith", "npm", "bin",
                                                       f"{program}.js")]


def frame(message):
    body = json.dumps(message, separators=(",", ":")).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def formatting(id_, uri):
    return {"jsonrpc": "2.0", "id": id_, "method": "textDocument/formatting",
            "params": {"textDocument": {"uri": uri}, "options": {"tabSize": 2, "insertSpaces": True}}}


def did_open(uri, text):
    return {"jsonrpc": "2.0", "method": "textDocument/didOpen",
            "params": {"textDocument": {"uri": uri, "languageId": "dotenv", "version": 1, "text": text}}}


# An editor's session with varsmith-lsp, all written at once on a pipe:
# initialize, a document to format, one that does not parse (its diagnostic,
# and the error answer to formatting it), shutdown and exit.
LSP_SESSION = b"".join(frame(m) for m in [
    {"jsonrpc": "2.0", "id": 1, "method": "initialize",
     "params": {"processId": None, "rootUri": None, "capabilities": {}}},
    {"jsonrpc": "2.0", "method": "initialized", "params": {}},
    did_open("file:///nonexistent/app.env", "b=2\na = 1\n"),
    formatting(2, "file:///nonexistent/app.env"),
    did_open("file:///nonexistent/bad.env", "A=1\nnot a line\n"),
    formatting(3, "file:///nonexistent/bad.env"),
    {"jsonrpc": "2.0", "id": 4, "method": "shutdown"},
    {"jsonrpc": "2.0", "method": "exit"},
])


def lsp_session(command, cwd, env):
    """What the server writes on each stream for LSP_SESSION, and its status."""
    proc = subprocess.run(command, cwd=cwd, env=env, input=LSP_SESSION, capture_output=True, timeout=600)
    return proc.stdout, proc.stderr, proc.returncode


def native_lsp_session(results, ctx):
    """The native server's answers, the reference for every channel: it must
    have answered each request, in order, and ended as shutdown and exit ask."""
    ctx.native_lsp = os.path.join(os.path.dirname(ctx.native), "src", "lsp", "varsmith-lsp")
    session = lsp_session([ctx.native_lsp], ctx.scratch, clean_env())
    ids = re.findall(rb'"id":([0-9]+)', session[0])
    results.expect("the native varsmith-lsp answers the session", ([b"1", b"2", b"3", b"4"], b"", 0),
                   (ids, session[1], session[2]))
    return session


def run_one(command, cwd, env):
    proc = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=120)
    return proc.stdout, proc.stderr, proc.returncode


def readme_npm_lines():
    """The arguments to npm of each line of the README's npm block."""
    lines = [shlex.split(line, comments=True) for line in block("README.md", "npm").splitlines()]
    assert all(words[0] == "npm" for words in lines), lines
    return [words[1:] for words in lines]


def test_installs(results, ctx):
    env = ctx.npm_env
    bin_of = lambda path: [os.path.join(path, "node_modules", ".bin", "varsmith")]
    lsp_of = lambda path: [os.path.join(path, "node_modules", ".bin", "varsmith-lsp")]

    # The README's two lines, as written: into a project, and for the user.
    in_project, for_user = readme_npm_lines()
    app = project(ctx, "app")
    npm(results, "install", in_project, app, env)
    results.expect("npm install varsmith: only this platform's package", ["linux-x64"], platform_packages(app))
    with open(os.path.join(app, "package.json"), encoding="utf-8") as f:
        results.expect("npm install --save-dev varsmith: saved", {"varsmith": f"^{ctx.version}"},
                       json.load(f).get("devDependencies"))
    expect_examples(results, "npm install", ctx.expected, run_examples(bin_of(app), env=env))
    # In the project, npx runs the installed launcher.
    expect_examples(results, "npx in the project", ctx.expected,
                    run_examples(["npx", "--prefix", app, "varsmith"], env=env))
    results.expect("npm install: node_modules/.bin/varsmith-lsp answers as the native server", ctx.lsp,
                   lsp_session(lsp_of(app), app, env))
    results.expect("npx varsmith-lsp in the project: answers as the native server", ctx.lsp,
                   lsp_session(["npx", "--prefix", app, "varsmith-lsp"], app, env))

    ci = project(ctx, "ci")
    shutil.copy(os.path.join(app, "package.json"), ci)
    shutil.copy(os.path.join(app, "package-lock.json"), ci)
    npm(results, "ci", ["ci"], ci, env)
    results.expect("npm ci: only this platform's package", ["linux-x64"], platform_packages(ci))
    expect_examples(results, "npm ci", ctx.expected, run_examples(bin_of(ci), env=env))
    results.expect("npm ci: varsmith-lsp answers as the native server", ctx.lsp, lsp_session(lsp_of(ci), ci, env))

    npm(results, "install -g", for_user, ctx.scratch, env)
    expect_examples(results, "npm install -g", ctx.expected,
                    run_examples([os.path.join(env["npm_config_prefix"], "bin", "varsmith")], env=env))
    results.expect("npm install -g: varsmith-lsp answers as the native server", ctx.lsp,
                   lsp_session([os.path.join(env["npm_config_prefix"], "bin", "varsmith-lsp")], ctx.scratch, env))
    test_man_pages(results, ctx)

    # npx of a package that is not installed: npm fetches it into its cache
    # first, with --yes as without a terminal to answer its question.
    first = run_one(["npx", "--yes", "varsmith", "--version"], ctx.scratch, env)
    results.expect("npx --yes varsmith: fetched and run", (f"varsmith {ctx.version}\n".encode(), b"", 0), first)
    expect_examples(results, "npx --yes varsmith", ctx.expected, run_examples(["npx", "--yes", "varsmith"], env=env))
    # The server is the package's second bin, so npx is told the package.
    results.expect("npx --yes --package=varsmith varsmith-lsp: answers as the native server", ctx.lsp,
                   lsp_session(["npx", "--yes", "--package=varsmith", "varsmith-lsp"], ctx.scratch, env))

    scripts = project(ctx, "ignore-scripts")
    npm(results, "install --ignore-scripts", ["install", "--ignore-scripts", "varsmith"], scripts, env)
    expect_examples(results, "npm install --ignore-scripts", ctx.expected, run_examples(bin_of(scripts), env=env))

    # VARSMITH_BINARY: the native build, where no platform package is there.
    omitted = project(ctx, "omit-optional")
    npm(results, "install --omit=optional", ["install", "--omit=optional", "varsmith"], omitted, env)
    results.expect("npm install --omit=optional: no platform package", [], platform_packages(omitted))
    again = f"run npm install --include=optional in {omitted}"
    results.expect("--omit=optional: the clear error, status 2", (
        b"", missing_error("linux x64", "@varsmith/linux-x64", again), 2),
        run_one(bin_of(omitted) + ["--version"], omitted, env))
    results.expect("--omit=optional: varsmith-lsp's clear error, status 2", (
        b"", missing_error("linux x64", "@varsmith/linux-x64", again, "varsmith-lsp"), 2),
        lsp_session(lsp_of(omitted), omitted, env))
    # What it says to run does install it.
    npm(results, "install --include=optional", ["install", "--include=optional"], omitted, env)
    results.expect("npm install --include=optional: the platform package is back", ["linux-x64"],
                   platform_packages(omitted))
    expect_examples(results, "after npm install --include=optional", ctx.expected,
                    run_examples(bin_of(omitted), env=env))
    shutil.rmtree(os.path.join(omitted, "node_modules", "@varsmith"))
    expect_examples(results, "VARSMITH_BINARY", ctx.expected,
                    run_examples(bin_of(omitted), env=dict(env, VARSMITH_BINARY=ctx.native)))
    # Each program has its own: one set for the command does not reach the server.
    results.expect("VARSMITH_LSP_BINARY: varsmith-lsp answers as the native server", ctx.lsp,
                   lsp_session(lsp_of(omitted), omitted, dict(env, VARSMITH_LSP_BINARY=ctx.native_lsp)))
    results.expect("VARSMITH_BINARY does not change what varsmith-lsp runs", ctx.lsp,
                   lsp_session(lsp_of(app), app, dict(env, VARSMITH_BINARY=ctx.native)))
    results.expect("VARSMITH_BINARY that does not exist", (
        b"", b"varsmith: error: cannot run /nonexistent/varsmith: spawn /nonexistent/varsmith ENOENT\n", 2),
        run_one(bin_of(omitted) + ["--version"], omitted, dict(env, VARSMITH_BINARY="/nonexistent/varsmith")))

    for platform, arch in (("darwin", "ia32"), ("freebsd", "x64"), ("linux", "ia32"), ("win32", "arm64")):
        results.expect(f"unsupported platform {platform} {arch}: the clear error, status 2", (
            b"", launcher_error(f"{platform} {arch}", "the npm packages hold binaries for linux x64, "
                                                      "linux arm64, win32 x64, darwin arm64, darwin x64 only"), 2),
            run_one(fake_platform(ctx, app, platform, arch) + ["--version"], app, env))

    others = test_other_platforms(results, ctx)
    # node_modules of another platform, copied over: that is what the error says.
    results.expect("node_modules installed for win32 x64, run on linux x64", (b"", other_platform_error(
        "linux x64", "@varsmith/linux-x64", "@varsmith/win32-x64"), 2),
        run_one(bin_of(others["win32-x64"]) + ["--version"], others["win32-x64"], env))
    return app


def test_man_pages(results, ctx):
    """npm install -g links both pages where man finds them beside bin/."""
    man = os.path.join(ctx.npm_env["npm_config_prefix"], "share", "man")
    pages = {}
    for name in sorted(os.listdir(os.path.join(man, "man1"))):
        with open(os.path.join(man, "man1", name), "rb") as f:
            pages[name] = f.read()
    expected = {}
    for name in ("varsmith-lsp.1", "varsmith.1"):
        with open(os.path.join(ROOT, "doc", name), "rb") as f:
            expected[name] = f.read()
    results.expect("npm install -g: both man pages in share/man/man1", expected, pages)
    proc = subprocess.run(["man", "-M", man, "-w", "varsmith", "varsmith-lsp"], env=clean_env(),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    # Links to the package's own pages, which man names.
    package = os.path.join(ctx.npm_env["npm_config_prefix"], "lib", "node_modules", "varsmith", "doc")
    results.expect("npm install -g: man finds both pages", (
        0, f"{package}/varsmith.1\n{package}/varsmith-lsp.1\n".encode(), b""),
        (proc.returncode, proc.stdout, proc.stderr))


def test_failed_fetch(results, ctx):
    """The platform package's tarball missing from the registry, as when a
    fetch fails: npm goes on without the optional dependency, and the
    launcher says what happened and what to run."""
    storage = os.path.join(ctx.scratch, "registry", "storage", "@varsmith", "linux-x64")
    tarballs = [name for name in os.listdir(storage) if name.endswith(".tgz")]
    results.expect("the registry keeps one tarball of @varsmith/linux-x64", 1, len(tarballs))
    aside = os.path.join(ctx.scratch, "linux-x64-aside.tgz")
    os.rename(os.path.join(storage, tarballs[0]), aside)
    try:
        path = project(ctx, "fetch-failed")
        env = dict(ctx.npm_env, npm_config_cache=os.path.join(ctx.scratch, "npm-cache-fetch-failed"))
        npm(results, "install, the platform package's fetch failing", ["install", "varsmith"], path, env)
        results.expect("a failed fetch: no platform package", [], platform_packages(path))
        results.expect("a failed fetch: the launcher's message, status 2", (
            b"", missing_error("linux x64", "@varsmith/linux-x64", f"run npm install --include=optional in {path}"),
            2), run_one([os.path.join(path, "node_modules", ".bin", "varsmith"), "--version"], path, env))
        # Global, as npm install -g leaves it.
        prefix = os.path.join(ctx.scratch, "global-fetch-failed")
        npm(results, "install -g, the platform package's fetch failing", ["install", "-g", "varsmith"], path,
            dict(env, npm_config_prefix=prefix))
        results.expect("a failed fetch, global: the launcher's message, status 2", (
            b"", missing_error("linux x64", "@varsmith/linux-x64",
                               f"run npm install -g --include=optional varsmith@{ctx.version}"), 2),
            run_one([os.path.join(prefix, "bin", "varsmith"), "--version"], path, env))
        # A pre-commit hook's environment is such a global install, with
        # pre-commit's variables set.
        results.expect("a failed fetch, in a pre-commit environment: the launcher's message, status 2", (
            b"", missing_error("linux x64", "@varsmith/linux-x64", "run pre-commit clean, then the hooks again, so "
                               "that pre-commit installs them anew"), 2),
            run_one([os.path.join(prefix, "bin", "varsmith"), "--version"], path,
                    dict(env, PRE_COMMIT="1", NODE_VIRTUAL_ENV=prefix)))
        # npx's copy in its cache (with no global install for npx to find).
        outcome = run_one(["npx", "--yes", "varsmith", "--version"], ctx.scratch,
                          dict(env, npm_config_prefix=os.path.join(ctx.scratch, "global-none")))
        npx_cache = os.path.join(env["npm_config_cache"], "_npx")
        copies = os.listdir(npx_cache) if os.path.isdir(npx_cache) else []
        copy = os.path.join(env["npm_config_cache"], "_npx", copies[0]) if len(copies) == 1 else "one copy"
        results.expect("a failed fetch, through npx: the launcher's message, status 2", (
            b"", missing_error("linux x64", "@varsmith/linux-x64", f"remove {copy} (npx's copy), then run npx again"),
            2), outcome)
    finally:
        os.rename(aside, os.path.join(storage, tarballs[0]))


def test_other_platforms(results, ctx):
    env = ctx.npm_env
    paths = {}
    for platform, (os_name, cpu) in PLATFORMS.items():
        path = paths[platform] = project(ctx, f"for-{platform}")
        npm(results, f"install for {platform}", ["install", f"--os={os_name}", f"--cpu={cpu}", "varsmith"],
            path, env)
        results.expect(f"npm install --os={os_name} --cpu={cpu}: only that platform's package", [platform],
                       platform_packages(path))
    arm64 = os.path.join(paths["linux-arm64"], "node_modules", "@varsmith", "linux-arm64", "bin", "varsmith")
    if shutil.which("qemu-aarch64-static"):
        expect_examples(results, "the linux-arm64 binary under qemu-user", ctx.expected,
                        run_examples(["qemu-aarch64-static", arm64], env=env))
        results.expect("the linux-arm64 varsmith-lsp under qemu-user: answers as the native server", ctx.lsp,
                       lsp_session(["qemu-aarch64-static", os.path.join(os.path.dirname(arm64), "varsmith-lsp")],
                                   ctx.scratch, env))
    else:
        results.skip("the linux-arm64 binary", "qemu-aarch64-static is not installed")
    windows = os.path.join(paths["win32-x64"], "node_modules", "@varsmith", "win32-x64", "bin", "varsmith.exe")
    test_windows_binary(results, ctx, windows, paths["win32-x64"])
    for platform in MACOS_ARCHIVES:
        test_macos_launcher(results, ctx, paths[platform], platform)
    return paths


def test_macos_launcher(results, ctx, path, platform):
    """No Mac is at hand: the package's programs must be the release's macOS
    ones, and the launcher, on Node faked to be on that Mac, must start the
    package's program with the arguments given and end with its status. A
    stub in the program's place shows what it was started as."""
    os_name, cpu = PLATFORMS[platform]
    archive = f"varsmith-{ctx.version}-{MACOS_ARCHIVES[platform]}"
    for program in PROGRAMS[os_name]:
        binary = os.path.join(path, "node_modules", "@varsmith", platform, "bin", program)
        with tarfile.open(os.path.join(ctx.dist, f"{archive}.tar.gz")) as tar:
            released = tar.extractfile(f"{archive}/{program}").read()
        with open(binary, "rb") as f:
            results.expect(f"npm install --os={os_name} --cpu={cpu}: {program} is the release's {archive}", True,
                           f.read() == released)
        with open(binary, "w", encoding="utf-8") as f:
            f.write('#!/bin/sh\nprintf \'%s\\n\' "$0" "$@"\nexit 7\n')
        args = ["check", "a schema.yaml", "--", "-x", ""]
        results.expect(f"{platform}: the launcher starts {program} of @varsmith/{platform}, with the arguments", (
            "".join(f"{word}\n" for word in [binary] + args).encode(), b"", 7),
            run_one(fake_platform(ctx, path, os_name, cpu, program) + args, path, ctx.npm_env))


def test_windows_binary(results, ctx, exe, project_dir):
    wine = "/usr/lib/wine/wine64"
    helper = os.path.join(ROOT, "build", "windows", "os_error_text.exe")
    if not (os.path.exists(wine) and os.path.exists(helper)):
        results.skip("the win32-x64 binary", "Wine or build/windows/os_error_text.exe (scripts/release) is missing")
        return
    env = clean_env(WINEPREFIX=os.path.join(ROOT, "build", "wine"), WINEDEBUG="-all",
                    WINEDLLOVERRIDES="mscoree,mshtml=")
    os.makedirs(env["WINEPREFIX"], exist_ok=True)
    server = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
    subprocess.run([server, "-k"], env=env, stderr=subprocess.DEVNULL)
    subprocess.run([server, "-p"], env=env, check=True)
    try:
        # Wine's services start with the first program: here, not in a run.
        subprocess.run([wine, "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        text = subprocess.run([wine, helper, "2"], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              check=True).stdout.decode().rstrip("\n")
        native_text, windows_text = f"{os.strerror(2)} (os error 2)".encode(), f"{text} (os error 2)".encode()
        # The program names itself after the file it is started as.
        named = os.path.join(ctx.scratch, "windows", "varsmith")
        os.makedirs(os.path.dirname(named))
        shutil.copy(exe, named)
        # Wine gives a closed standard stream to a Windows program as a
        # console it can write to: the closed-stdout runs are not for it.
        runs = [run for run in RUNS if not run[1]]
        expected = [(a, out, err.replace(native_text, windows_text), status, after)
                    for a, out, err, status, after in ctx.expected if not a.endswith(">&-")]
        expect_examples(results, "the win32-x64 binary under Wine", expected,
                        run_examples([wine, named], env=env, runs=runs))
        test_windows_launcher(results, ctx, project_dir, env)
    finally:
        subprocess.run([server, "-k"], env=env, stderr=subprocess.DEVNULL)


def test_windows_launcher(results, ctx, project_dir, env):
    """The launcher, its platform faked as win32 x64, starts the package's
    varsmith-lsp.exe: here a stub in its place that runs the real one under
    Wine (Wine's environment in `env`), so that the session's answers are the
    Windows server's own."""
    copy = os.path.join(ctx.scratch, "win32-launcher")
    shutil.copytree(project_dir, copy, symlinks=True)
    bin_dir = os.path.join(copy, "node_modules", "@varsmith", "win32-x64", "bin")
    exe = os.path.join(bin_dir, "varsmith-lsp.exe")
    real = os.path.join(bin_dir, "real-varsmith-lsp.exe")
    os.rename(exe, real)
    with open(exe, "w", encoding="utf-8") as f:
        f.write(f'#!/bin/sh\nexec /usr/lib/wine/wine64 "{real}" "$@"\n')
    os.chmod(exe, 0o755)
    results.expect("varsmith-lsp on win32 x64: the launcher starts the package's varsmith-lsp.exe", ctx.lsp,
                   lsp_session(fake_platform(ctx, copy, "win32", "x64", "varsmith-lsp"), copy, env))


def pgid_processes(pgid):
    """The live processes of a process group (an ended one, not yet reaped,
    does not count)."""
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open(f"/proc/{pid}/stat", encoding="latin-1") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if int(fields[2]) == pgid and fields[0] != "Z":
                    yield int(pid)
            except (OSError, IndexError):
                pass


def has_open(pid, path):
    try:
        return any(os.readlink(f"/proc/{pid}/fd/{fd}") == path for fd in os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return False


def interrupt(results, name, command, app, env, old, new, sig=signal.SIGINT, group=True):
    """Ctrl-C as a terminal sends it: SIGINT to the job's process group (or
    another signal, or one to the first process alone, as kill PID sends
    it), once varsmith has the file open, so that it is still at work. The
    file must hold the old or the new text, nothing may be left beside it,
    and the job must end by that signal (status 130 for Ctrl-C)."""
    work = os.path.join(app, "interrupted")
    os.makedirs(work)
    target = os.path.join(work, "big.env")
    with open(target, "wb") as f:
        f.write(old)
    proc = subprocess.Popen(command + ["format", "--in-place", "big.env"], cwd=work, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            process_group=0)
    seen = False
    while proc.poll() is None:
        seen = any(has_open(pid, target) for pid in pgid_processes(proc.pid))
        if seen:
            break
        time.sleep(0.001)  # a pause in the polling, not a deadline
    if seen:
        (os.killpg if group else os.kill)(proc.pid, sig)
    stdout, stderr = proc.communicate(timeout=600)
    results.expect(f"{name}: varsmith had the file open when Ctrl-C came", True, seen)
    # The job ends with its last process, not before: nothing is still
    # writing the file once the shell would show its prompt again.
    results.expect(f"{name}: no process of the job outlives it", [], list(pgid_processes(proc.pid)))
    with open(target, "rb") as f:
        after = f.read()
    results.expect(f"{name}: ends by {signal.Signals(sig).name} (status {128 + sig}), nothing printed",
                   (-sig, b"", b""), (proc.returncode, stdout, stderr))
    results.expect(f"{name}: the file holds the old or the new text", True, after in (old, new))
    results.expect(f"{name}: nothing left beside it", ["big.env"], sorted(os.listdir(work)))
    shutil.rmtree(work)


def test_interrupt(results, ctx, app):
    # Large enough that the run is still rewriting when the signal comes.
    old = b"".join(b"key_%08d = value %d\n" % (n, n) for n in range(1500000, 0, -1))
    new = b"".join(b"KEY_%08d=value %d\n" % (n, n) for n in range(1, 1500001))
    launcher = os.path.join(app, "node_modules", ".bin", "varsmith")
    interrupt(results, "Ctrl-C, node_modules/.bin/varsmith", [launcher], app, ctx.npm_env, old, new)
    # npm exec passes SIGINT and SIGTERM on to the command it runs, waits for
    # it, and then ends itself by the same signal.
    interrupt(results, "Ctrl-C, npx varsmith", ["npx", "varsmith"], app, ctx.npm_env, old, new)
    # A signal to the launcher alone, as kill PID or a supervisor sends it:
    # passed on to the program, which ends by it once the file is whole.
    interrupt(results, "SIGTERM to node_modules/.bin/varsmith alone", [launcher], app, ctx.npm_env, old, new,
              signal.SIGTERM, group=False)


def test(results, ctx):
    ctx.lsp = native_lsp_session(results, ctx)
    packages = manifests(ctx)
    test_tarballs(results, ctx, packages)
    publish(results, ctx, packages)
    app = test_installs(results, ctx)
    test_failed_fetch(results, ctx)
    test_interrupt(results, ctx, app)
