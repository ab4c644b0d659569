"""pre-commit: a project whose .pre-commit-config.yaml names a clone of this
repository at a tag, committing env files with git. The node hooks install
varsmith with npm from the local registry; the -system hooks run the built
binary found on PATH. Whole outputs, statuses and files are compared. The
configuration the README shows is used as written, with only its placeholder
address replaced by the clone's."""

import os
import re
import shutil
import subprocess
import sys

from common import ROOT

sys.path.insert(0, os.path.join(ROOT, "tests", "docs"))
from doc_blocks import block  # noqa: E402

SCHEMA = "PORT: int\nDEBUG: bool\n"
LINE = 79  # pre-commit's width for a hook's result line


def result_line(name, verdict):
    return name + "." * (LINE - len(name) - len(verdict)) + verdict + "\n"


def git(args, cwd, env):
    return subprocess.run(["git"] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          check=True, timeout=120)


def hook_repository(ctx, env):
    """This repository as it is in the work tree, committed and tagged, as a
    release tag of the real one would be."""
    path = os.path.join(ctx.scratch, "varsmith-repo")
    names = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=ROOT,
                           capture_output=True, check=True).stdout.decode().split("\0")
    for name in filter(None, names):
        source = os.path.join(ROOT, name)
        if os.path.isfile(source):
            os.makedirs(os.path.dirname(os.path.join(path, name)), exist_ok=True)
            shutil.copy2(source, os.path.join(path, name))
    git(["init", "-q"], path, env)
    git(["add", "-A"], path, env)
    git(["commit", "-q", "-m", "release"], path, env)
    git(["tag", f"v{ctx.version}"], path, env)
    return path


def scenario(results, ctx, env, repo, suffix):
    """Commits through the hooks `varsmith-format{suffix}` and
    `varsmith-check{suffix}`."""
    project = os.path.join(ctx.scratch, f"project{suffix or '-node'}")
    os.makedirs(project)
    with open(os.path.join(project, ".pre-commit-config.yaml"), "w", encoding="utf-8") as f:
        f.write(f"""repos:
  - repo: {repo}
    rev: v{ctx.version}
    hooks:
      - id: varsmith-format{suffix}
      - id: varsmith-check{suffix}
        args: [schema.yaml]
""")
    with open(os.path.join(project, "schema.yaml"), "w", encoding="utf-8") as f:
        f.write(SCHEMA)
    git(["init", "-q"], project, env)
    name = f"pre-commit, varsmith-*{suffix}"
    proc = subprocess.run(["pre-commit", "install", "--install-hooks"], cwd=project, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=900)
    if not results.expect(f"{name}: pre-commit install --install-hooks succeeds", 0, proc.returncode):
        print(proc.stdout.decode(errors="replace") + proc.stderr.decode(errors="replace"))
        return

    def commit(content, status, output, after):
        with open(os.path.join(project, ".env"), "w", encoding="utf-8") as f:
            f.write(content)
        git(["add", "-A"], project, env)
        before = git(["rev-list", "--all", "--count"], project, env).stdout
        proc = subprocess.run(["git", "commit", "-q", "-m", "settings"], cwd=project, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        with open(os.path.join(project, ".env"), encoding="utf-8") as f:
            now = f.read()
        made = git(["rev-list", "--all", "--count"], project, env).stdout != before
        # git runs its hooks with their standard output on its standard error.
        results.expect(f"{name}: commit of {content!r}", (status, "", output, after, status == 0),
                       (proc.returncode, proc.stdout.decode(), proc.stderr.decode(), now, made))

    fmt, check = result_line("varsmith format", "Passed"), result_line("varsmith check", "Passed")
    # Not formatted: the hook rewrites the file and stops the commit.
    commit("# app\nport = 80\ndebug=true\n", 1,
           result_line("varsmith format", "Failed") + f"- hook id: varsmith-format{suffix}\n"
           "- files were modified by this hook\n\nFormatted: .env\n\n" + check,
           "# app\nDEBUG=true\nPORT=80\n")
    # The rewritten file, added: both pass.
    commit("# app\nDEBUG=true\nPORT=80\n", 0, fmt + check, "# app\nDEBUG=true\nPORT=80\n")
    # A key missing.
    commit("PORT=80\n", 1, fmt + result_line("varsmith check", "Failed") + f"- hook id: varsmith-check{suffix}\n"
           "- exit code: 1\n\n.env:\nerror: missing required key: DEBUG\n\u2717 validation failed with 1 error(s)\n\n",
           "PORT=80\n")
    # Fixed.
    commit("DEBUG=false\nPORT=80\n", 0, fmt + check, "DEBUG=false\nPORT=80\n")
    # A file that does not parse: each hook's failure names the file.
    commit("oops\n", 1, result_line("varsmith format", "Failed") + f"- hook id: varsmith-format{suffix}\n"
           "- exit code: 2\n\n.env:\nerror: failed to parse env file: invalid line format at line 1: oops\n\n"
           + result_line("varsmith check", "Failed") + f"- hook id: varsmith-check{suffix}\n- exit code: 2\n\n"
           ".env:\nerror: env file error: invalid line format at line 1: oops\n\n", "oops\n")
    with open(os.path.join(project, ".env"), "w", encoding="utf-8") as f:
        f.write("DEBUG=false\nPORT=80\n")  # as committed
    git(["add", "-A"], project, env)
    if not suffix:
        batches(results, ctx, env, project, commit_output=fmt + check)


def batches(results, ctx, env, project, commit_output):
    """50 files in one commit, traced: each node hook runs its files in
    batches, one Node process per batch that starts the binary once per
    file, and every file in exactly one batch."""
    files = [f"f{n:02}.env" for n in range(1, 51)]
    for name in files:
        with open(os.path.join(project, name), "w", encoding="utf-8") as f:
            f.write("DEBUG=false\nPORT=80\n")
    git(["add", "-A"], project, env)
    log = os.path.join(ctx.scratch, "batches.strace")
    proc = subprocess.run(["strace", "-f", "-qq", "-v", "-s", "4096", "-e", "trace=execve", "-e",
                           "status=successful", "-o", log, "git", "commit", "-q", "-m", "many"], cwd=project,
                          env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
    results.expect("pre-commit, 50 files: the commit passes both hooks", (0, "", commit_output),
                   (proc.returncode, proc.stdout.decode(), proc.stderr.decode()))
    node = os.path.realpath(shutil.which("node"))
    runs = {"format": [], "check": []}
    binaries = []
    others = []  # the other Node processes
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f:
            match = re.search(r'execve\("([^"]*)", \[(.*?)\]', line)
            if not match:
                continue
            path, argv = match.group(1), re.findall(r'"((?:[^"\\]|\\.)*)"', match.group(2))
            if os.path.realpath(path) == node:
                if len(argv) > 2 and argv[1].endswith("/varsmith-hook"):
                    runs[argv[2]].append(argv[3:])
                else:
                    others.append(argv[1:])
            elif path.endswith("/@varsmith/linux-x64/bin/varsmith"):
                binaries.append(argv[1])
    cpus = os.cpu_count() or 1
    for hook, batch in runs.items():
        covered = sorted(file for args in batch for file in args if file.endswith(".env"))
        results.expect(f"pre-commit, 50 files: varsmith-{hook}'s batches, at most one per core, cover every file",
                       (True, files), (1 <= len(batch) <= cpus, covered))
    # Besides, pre-commit checks its environment once with node --version.
    results.expect("pre-commit, 50 files: one Node process per batch, the binary once per file and hook",
                   ([["--version"]], {"format": 50, "check": 50}),
                   (others, {"format": binaries.count("format"), "check": binaries.count("check")}))


def readme_config(results, ctx, env, repo):
    """The README's .pre-commit-config.yaml: its tag is this release, and its
    check hook takes only config/'s env files, so a root .env that its schema
    does not describe passes the commit, formatted but not checked."""
    text = block("README.md", "pre-commit")
    placeholder = "https://git.example.org/varsmith"
    results.expect("the README's pre-commit config: one placeholder address, this release's tag",
                   (1, 1), (text.count(placeholder), text.count(f"rev: v{ctx.version}\n")))
    project = os.path.join(ctx.scratch, "project-readme")
    os.makedirs(os.path.join(project, "config"))
    files = {".pre-commit-config.yaml": text.replace(placeholder, repo),
             "config/schema.yaml": SCHEMA, "config/app.env": "DEBUG=true\nPORT=80\n", ".env": "NAME=x\n"}
    for name, content in files.items():
        with open(os.path.join(project, name), "w", encoding="utf-8") as f:
            f.write(content)
    git(["init", "-q"], project, env)
    proc = subprocess.run(["pre-commit", "install", "--install-hooks"], cwd=project, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=900)
    if not results.expect("the README's pre-commit config: pre-commit install --install-hooks succeeds",
                          0, proc.returncode):
        print(proc.stdout.decode(errors="replace") + proc.stderr.decode(errors="replace"))
        return
    git(["add", "-A"], project, env)
    proc = subprocess.run(["git", "commit", "-q", "-m", "settings"], cwd=project, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    results.expect("the README's pre-commit config: commits, checking config/ alone",
                   (0, "", result_line("varsmith format", "Passed") + result_line("varsmith check", "Passed")),
                   (proc.returncode, proc.stdout.decode(), proc.stderr.decode()))


def test(results, ctx):
    env = dict(ctx.npm_env, PRE_COMMIT_HOME=os.path.join(ctx.scratch, "pre-commit-home"),
               PRE_COMMIT_COLOR="never", GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_NAME="Test",
               GIT_AUTHOR_EMAIL="test@example.org", GIT_COMMITTER_NAME="Test",
               GIT_COMMITTER_EMAIL="test@example.org")
    env.pop("npm_config_prefix")  # pre-commit sets its own for the hook's environment
    repo = hook_repository(ctx, env)
    scenario(results, ctx, env, repo, "")
    readme_config(results, ctx, env, repo)
    # The -system hooks: the built binary first on PATH, as an installed one.
    bin_dir = os.path.join(ctx.scratch, "system-bin")
    os.makedirs(bin_dir)
    os.symlink(ctx.native, os.path.join(bin_dir, "varsmith"))
    scenario(results, ctx, dict(env, PATH=bin_dir + os.pathsep + env["PATH"]), repo, "-system")
