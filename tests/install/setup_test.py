"""The set-up scripts as a newcomer runs them: scripts/install-deps with a
package manager that records what it is asked (every package missing), with
installing turned off, and on a system without apt-get; then scripts/demo
with installing turned off, on this machine, which has the build set, and
again without apt-get. scripts/demo builds in build/release of the tree it
is in, as a user's run does.
Usage: setup_test.py"""

import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_SET = "g++ cmake ninja-build libyaml-dev"
# What scripts/demo prints on stdout: the bundled examples, run.
DEMO = """$ varsmith check examples/schema.yaml examples/app.env
error: missing required key: PORT
warning: extra key not in schema: log_level
warning: extra key not in schema: port
\u2717 validation failed with 1 error(s)
(exit status 1)

$ varsmith diff examples/app.env examples/app.production.env
~ DATABASE_URL: postgres://localhost:5432/app \u2192 postgres://db.internal:5432/app
~ DEBUG: true \u2192 false
+ PORT=80
~ WORKERS: 4 \u2192 16
- log_level=debug
- port=8080

6 difference(s) found

$ varsmith format examples/app.env
# Local development settings
DATABASE_URL=postgres://localhost:5432/app
DEBUG=true
LOG_LEVEL=debug
PORT=8080

# Tuning
WORKERS=4

"""

passed = failed = 0


def expect(name, expected, actual):
    global passed, failed
    if expected == actual:
        passed += 1
        return
    failed += 1
    print(f"FAIL {name}\n  expected {expected!r}\n  actual   {actual!r}", flush=True)


def run(command, env):
    proc = subprocess.run(command, cwd=ROOT, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=1800)
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


def write_tool(directory, name, text):
    path = os.path.join(directory, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\n" + text)
    os.chmod(path, 0o755)


def without(scratch, names):
    """A directory of links to every command of the system but `names`."""
    path = os.path.join(scratch, "without-" + "-".join(names))
    if os.path.isdir(path):
        return path
    os.makedirs(path)
    for system_dir in ("/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"):
        if os.path.isdir(system_dir):
            for name in os.listdir(system_dir):
                link = os.path.join(path, name)
                if name not in names and not os.path.lexists(link):
                    os.symlink(os.path.join(system_dir, name), link)
    return path


def test_install_deps(scratch):
    # Every package missing; apt-get and sudo record their arguments.
    stubs = os.path.join(scratch, "stubs")
    os.makedirs(stubs)
    log = os.path.join(scratch, "apt.log")
    write_tool(stubs, "dpkg-query", "exit 1\n")
    write_tool(stubs, "apt-get", f'echo "apt-get $*" >>"{log}"\n')
    write_tool(stubs, "sudo", f'echo "sudo" >>"{log}"; exec "$@"\n')
    env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"])
    env.pop("VARSMITH_NO_INSTALL", None)
    script = os.path.join(ROOT, "scripts", "install-deps")

    def apt_calls():
        if not os.path.exists(log):
            return []
        with open(log, encoding="utf-8") as f:
            calls = f.read().splitlines()
        os.remove(log)
        return calls

    sudo = [] if os.getuid() == 0 else ["sudo"]
    lock = "-o DPkg::Lock::Timeout=600"
    expect("install-deps build: names the packages, then installs them", (
        0, "", f"scripts/install-deps: installing (build): {BUILD_SET}\n",
        sudo + [f"apt-get {lock} update -qq"] + sudo
        + [f"apt-get {lock} install -y -qq --no-install-recommends {BUILD_SET}"]),
        run([script, "build"], env) + (apt_calls(),))
    for name, args, extra in (("--no-install", ["--no-install", "build"], {}),
                              ("VARSMITH_NO_INSTALL=1", ["build"], {"VARSMITH_NO_INSTALL": "1"})):
        expect(f"install-deps {name}: names what is missing, installs nothing", (
            0, "", f"scripts/install-deps: not installing (build): missing {BUILD_SET}\n", []),
            run([script] + args, dict(env, **extra)) + (apt_calls(),))
    expect("install-deps: the sets together, each package once", (
        0, "", f"scripts/install-deps: not installing (build release): missing {BUILD_SET} "
               "nlohmann-json3-dev git binutils nodejs\n", []),
        run([script, "--no-install", "build", "release", "build"], env) + (apt_calls(),))
    expect("install-deps: an unknown set", (
        2, "", "scripts/install-deps: unknown argument 'docs' (sets: build, test, channels, release, "
               "image, bench; --no-install)\n", []),
        run([script, "docs"], env) + (apt_calls(),))
    no_apt = dict(env, PATH=without(scratch, ["apt-get", "dpkg-query"]))
    expect("install-deps without apt-get: names the packages by their Debian names and goes on", (
        0, "", "scripts/install-deps: no apt-get here: install these (Debian's names; build) with this "
               f"system's package manager, where they are not there yet: {BUILD_SET}\n", []),
        run([script, "build"], no_apt) + (apt_calls(),))


def test_demo(scratch):
    env = dict(os.environ, VARSMITH_NO_INSTALL="1")
    status, out, err = run([os.path.join(ROOT, "scripts", "demo")], env)
    # stderr is the build's progress; install-deps has nothing to say, as
    # the build set is there.
    expect("demo with installing off: builds varsmith, prints the examples", (0, DEMO, []),
           (status, out, [line for line in err.splitlines() if line.startswith("scripts/")]))
    if status != 0:
        print(err)
    # What the build linked (nothing, where varsmith was up to date).
    linked = {line.rsplit(" ", 1)[-1] for line in err.splitlines() if "Linking CXX executable" in line}
    expect("demo: varsmith alone is built", (True, True),
           (os.path.exists(os.path.join(ROOT, "build", "release", "varsmith")), linked <= {"varsmith"}))
    no_apt = dict(os.environ, PATH=without(scratch, ["apt-get", "dpkg-query"]))
    expect("demo without apt-get: says what to install, goes on with what is there", (
        0, DEMO, "scripts/install-deps: no apt-get here: install these (Debian's names; build) with this "
                 f"system's package manager, where they are not there yet: {BUILD_SET}\n"
                 "ninja: no work to do.\n"),
        run([os.path.join(ROOT, "scripts", "demo")], no_apt))
    expect("demo: an unknown argument", (2, "", "usage: scripts/demo [--no-install]\n"),
           run([os.path.join(ROOT, "scripts", "demo"), "--help"], env))


def main():
    with tempfile.TemporaryDirectory(prefix="varsmith-setup-") as scratch:
        test_install_deps(scratch)
        test_demo(scratch)
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


main()
