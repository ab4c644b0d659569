"""What the channel tests share: the record of checks, the runs of a varsmith
on the bundled examples that every channel must match byte for byte, and the
local servers (an npm registry, a web server) that stand in for the network."""

import contextlib
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = os.path.join(ROOT, "build", "channel-tools", "node_modules", ".bin")
EXAMPLES = os.path.join(ROOT, "examples")


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("project(varsmith VERSION "):
                return line.split()[2]
    raise SystemExit("no project(varsmith VERSION ...) in CMakeLists.txt")


class Results:
    """Counts checks; a failed one prints what differs."""

    def __init__(self):
        self.passed = self.failed = self.skipped = 0

    def expect(self, name, expected, actual):
        if expected == actual:
            self.passed += 1
            return True
        self.failed += 1
        print(f"FAIL {name}\n  expected {expected!r}\n  actual   {actual!r}", flush=True)
        return False

    def skip(self, name, reason):
        self.skipped += 1
        print(f"SKIP {name}: {reason}", flush=True)

    def summary(self):
        return f"{self.passed} passed, {self.failed} failed, {self.skipped} skipped"


# The runs every channel is compared on, each in a fresh copy of examples/:
# (arguments, whether stdout is closed as `>&-` leaves it, the file whose
# content afterwards is part of the outcome).
RUNS = [
    (["--version"], False, None),
    (["check", "schema.yaml", "app.env"], False, None),  # status 1: a key is missing
    (["check", "schema.yaml", "app.production.env"], False, None),
    (["diff", "app.env", "app.production.env"], False, None),
    (["diff", "--redact", "app.env", "app.production.env"], False, None),
    (["format", "app.env"], False, None),
    (["format", "--in-place", "app.production.env"], False, "app.production.env"),
    (["format", "missing.env"], False, None),  # status 2
    (["format", "app.env"], True, None),  # status 101
    (["check", "schema.yaml", "app.env"], True, None),
]


def clean_env(**extra):
    """The environment a run sees: no colour settings of the caller's."""
    env = dict(os.environ, **extra)
    for name in ("CI", "NO_COLOR", "CLICOLOR_FORCE", "CLICOLOR", "TERM"):
        env.pop(name, None)
    return env


def run_examples(command, env=None, runs=RUNS, cwd_root=None, in_dir=None):
    """Runs `command + arguments` for each run; returns one outcome per run:
    (arguments, stdout, stderr, status, file afterwards). `in_dir`, when given,
    maps the copy's directory to the command's list (for a container, whose
    mount point differs)."""
    outcomes = []
    for args, close_stdout, watched in runs:
        with tempfile.TemporaryDirectory(prefix="varsmith-run-", dir=cwd_root) as work:
            for name in os.listdir(EXAMPLES):
                shutil.copy(os.path.join(EXAMPLES, name), work)
            full = (in_dir(work) if in_dir else command) + args
            if close_stdout:
                # As a shell leaves it for `varsmith ... >&-`.
                full = ["sh", "-c", 'exec "$@" >&-', "sh"] + full
            proc = subprocess.run(full, cwd=work, env=env or clean_env(), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL if close_stdout else subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=600)
            after = None
            if watched:
                with open(os.path.join(work, watched), "rb") as f:
                    after = f.read()
            outcomes.append((" ".join(args) + (" >&-" if close_stdout else ""),
                             proc.stdout or b"", proc.stderr, proc.returncode, after))
    return outcomes


def expect_examples(results, name, expected, actual):
    """One check per run, so that a failure names the run."""
    for want, got in zip(expected, actual):
        results.expect(f"{name}: varsmith {want[0]}", want, got)
    results.expect(f"{name}: as many runs", len(expected), len(actual))


def fake_uname(scratch, system, machine):
    """A directory whose uname reports `system` and `machine`, as a Mac's
    does, to put first on PATH; made once per scratch directory."""
    directory = os.path.join(scratch, f"uname-{system}-{machine}")
    if not os.path.isdir(directory):
        os.makedirs(directory)
        with open(os.path.join(directory, "uname"), "w", encoding="utf-8") as f:
            f.write(f"#!/bin/sh\ncase $1 in -s) echo {system};; -m) echo {machine};; *) echo {system};; esac\n")
        os.chmod(os.path.join(directory, "uname"), 0o755)
    return directory


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(url, proc, what):
    """Waits until `url` answers, or `proc` has ended (a server that failed
    to start); no deadline of its own, as the stage has one."""
    while proc.poll() is None:
        try:
            with urllib.request.urlopen(url, timeout=30) as response:
                response.read()
                return
        except OSError:
            time.sleep(0.1)
    raise SystemExit(f"{what} ended with status {proc.returncode} before it answered")


@contextlib.contextmanager
def server(command, url, what, log):
    with open(log, "wb") as out:
        proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT, start_new_session=True)
    try:
        wait_for(url, proc, what)
        yield proc
    finally:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait()


@contextlib.contextmanager
def registry(scratch):
    """A verdaccio on 127.0.0.1 with no uplinks, so nothing is fetched from
    anywhere else, and a user of its own to publish as. Yields its URL and an
    environment for npm that reaches only it: a fresh cache and HOME, no
    configuration from the machine."""
    home = os.path.join(scratch, "home")
    os.makedirs(home)
    config = os.path.join(scratch, "verdaccio.yaml")
    with open(config, "w", encoding="utf-8") as f:
        f.write(f"""storage: {scratch}/storage
auth:
  htpasswd:
    file: {scratch}/htpasswd
    max_users: 1
uplinks: {{}}
packages:
  '**':
    access: $all
    publish: $authenticated
log: {{ type: stdout, format: pretty, level: warn }}
""")
    port = free_port()
    url = f"http://127.0.0.1:{port}/"
    with server([os.path.join(TOOLS, "verdaccio"), "--config", config, "--listen", f"127.0.0.1:{port}"],
                url + "-/ping", "verdaccio", os.path.join(scratch, "verdaccio.log")):
        request = urllib.request.Request(
            url + "-/user/org.couchdb.user:release", method="PUT",
            data=json.dumps({"name": "release", "password": "release-password"}).encode(),
            headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=60) as response:
            token = json.load(response)["token"]
        userconfig = os.path.join(home, ".npmrc")
        with open(userconfig, "w", encoding="utf-8") as f:
            f.write(f"//127.0.0.1:{port}/:_authToken={token}\n")
        globalconfig = os.path.join(scratch, "npmrc-global")
        open(globalconfig, "w").close()
        env = clean_env(HOME=home, npm_config_registry=url,
                   npm_config_cache=os.path.join(scratch, "npm-cache"),
                   npm_config_userconfig=userconfig, npm_config_globalconfig=globalconfig,
                   npm_config_prefix=os.path.join(scratch, "global"),
                   npm_config_update_notifier="false", npm_config_fund="false",
                   npm_config_audit="false")
        yield url, env


@contextlib.contextmanager
def web_server(directory, scratch):
    """python3 -m http.server on 127.0.0.1, serving `directory`."""
    port = free_port()
    url = f"http://127.0.0.1:{port}"
    with server([sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory", directory,
                 str(port)], url + "/", "the web server", os.path.join(scratch, "http.log")):
        yield url
