"""The editor set-ups of doc/editors.md and of the man page, run as written:
each is read from the document, installed where the editor reads its
configuration, and the editor opens config/.env of a project whose env file
names `../schema.yaml`. The test compares everything the editor saw, whole:
the root the server was given (the project, found by its .git) and the
diagnostics on their lines and columns.

Usage: editors_test.py EDITOR VARSMITH_LSP, EDITOR one of neovim, emacs
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import runner  # noqa: E402
from doc_blocks import ROOT, block  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
EDITOR, LSP = sys.argv[1], os.path.abspath(sys.argv[2])

SCHEMA = "PORT: int\nDEBUG: bool\nNAME: string\n"
ENV = "# varsmith: schema=../schema.yaml\nPORT=80a\nDEBUG=true\n"
# Lines counted from 1, columns from 0, as both editors keep them; eglot puts
# the source of a diagnostic before its text.
EXPECTED = {
    "neovim": """\
root: PROJECT
1:0-1:33 error missing required key: NAME
2:5-2:8 error key 'PORT' has invalid value '80a' (expected an integer (e.g., 42, -10))
""",
    "emacs": """\
root: PROJECT/
1:0-1:33 eglot-error varsmith: missing required key: NAME
2:5-2:8 eglot-error varsmith: key 'PORT' has invalid value '80a' (expected an integer (e.g., 42, -10))
""",
}
# The troff escapes of the man page's example, and what they stand for.
ROFF = {r"\-": "-", r"\(aq": "'", r"\e": "\\", r"\&": ""}


def man_page_block(path, name):
    """The .nf/.fi block after the comment `.\\" varsmith-test=NAME`."""
    lines = open(os.path.join(ROOT, path), encoding="utf-8").read().split("\n")
    start = lines.index('.\\" varsmith-test=' + name)
    begin = lines.index(".nf", start) + 1
    text = "\n".join(lines[begin:lines.index(".fi", begin)]) + "\n"
    for escape, char in ROFF.items():
        text = text.replace(escape, char)
    return text


def project(directory):
    root = os.path.join(directory, "project")
    os.makedirs(os.path.join(root, ".git"))
    os.makedirs(os.path.join(root, "config"))
    with open(os.path.join(root, "schema.yaml"), "w", encoding="utf-8") as f:
        f.write(SCHEMA)
    with open(os.path.join(root, "config", ".env"), "w", encoding="utf-8") as f:
        f.write(ENV)
    return root


def server_on_path(directory):
    """A directory holding `varsmith-lsp`, as an install puts it on PATH."""
    bin_dir = os.path.join(directory, "bin")
    os.makedirs(bin_dir)
    with open(os.path.join(bin_dir, "varsmith-lsp"), "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\nexec " + " ".join(runner() + [LSP]) + ' "$@"\n')
    os.chmod(os.path.join(bin_dir, "varsmith-lsp"), 0o700)
    return bin_dir


def clean_env(directory, bin_dir, out_file):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "NVIM", "VIM", "EMACS"))}
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
        env[name] = os.path.join(directory, name.lower())
    env.update(HOME=os.path.join(directory, "home"), PATH=bin_dir + os.pathsep + env.get("PATH", ""),
               VARSMITH_OUT=out_file)
    os.makedirs(env["HOME"])
    return env


def run_neovim(setup, directory, root, env):
    nvim = shutil.which("nvim")
    if nvim is None:
        return None, "nvim is not installed (scripts/install-deps installs it)"
    config = os.path.join(env["XDG_CONFIG_HOME"], "nvim")
    os.makedirs(config)
    with open(os.path.join(config, "init.lua"), "w", encoding="utf-8") as f:
        f.write(setup)
    # The user's own configuration, opened from the project's root.
    return subprocess.run([nvim, "--headless", "-i", "NONE", "-n", "config/.env",
                           "-c", "luafile " + os.path.join(HERE, "neovim_driver.lua")],
                          cwd=root, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=600), None


def run_emacs(setup, directory, root, env):
    emacs = shutil.which("emacs")
    if emacs is None:
        return None, "emacs is not installed (scripts/install-deps installs emacs-nox and elpa-eglot)"
    init = os.path.join(env["HOME"], ".emacs.d", "init.el")
    os.makedirs(os.path.dirname(init))
    with open(init, "w", encoding="utf-8") as f:
        f.write(setup)
    env = dict(env, VARSMITH_ENV_FILE="config/.env")
    # Batch mode reads no init file of its own: it is loaded first, as a
    # session would, then the driver visits the file.
    return subprocess.run([emacs, "--batch", "-l", init, "-l", os.path.join(HERE, "emacs_driver.el")],
                          cwd=root, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=600), None


def parses_on_neovim(setup, env):
    """A form for a newer Neovim than Debian's, read (not run) by the one at
    hand: what it can catch is a syntax error."""
    script = "local f, e = loadstring(vim.env.VARSMITH_SETUP); io.stdout:write(f and 'parses\\n' or e .. '\\n')"
    run = subprocess.run([shutil.which("nvim"), "--headless", "-u", "NONE", "-i", "NONE", "-n",
                          "-c", "lua " + script, "-c", "qa!"], env=dict(env, VARSMITH_SETUP=setup),
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
    return run.stdout.decode() + run.stderr.decode()


def main():
    setups = {
        "neovim": [("doc/editors.md", block("doc/editors.md", "neovim")),
                   ("doc/varsmith-lsp.1", man_page_block("doc/varsmith-lsp.1", "neovim"))],
        "emacs": [("doc/editors.md", block("doc/editors.md", "emacs"))],
    }[EDITOR]
    failures = []
    for source, setup in setups:
        with tempfile.TemporaryDirectory(prefix="varsmith-editor-") as directory:
            root = project(directory)
            out_file = os.path.join(directory, "out.txt")
            env = clean_env(directory, server_on_path(directory), out_file)
            run, missing = (run_neovim if EDITOR == "neovim" else run_emacs)(setup, directory, root, env)
            if missing:
                print(missing)
                sys.exit(1)
            seen = open(out_file, encoding="utf-8").read() if os.path.exists(out_file) else ""
            seen = seen.replace(os.path.realpath(root), "PROJECT").replace(root, "PROJECT")
            if run.returncode != 0 or seen != EXPECTED[EDITOR]:
                failures.append(f"{EDITOR} with the set-up of {source}: exit status {run.returncode}\n"
                                f"stdout: {run.stdout!r}\nstderr: {run.stderr!r}\n"
                                f"--- expected\n{EXPECTED[EDITOR]}--- seen\n{seen}")
    if EDITOR == "neovim":
        with tempfile.TemporaryDirectory(prefix="varsmith-editor-") as directory:
            env = clean_env(directory, server_on_path(directory), os.path.join(directory, "out"))
            seen = parses_on_neovim(block("doc/editors.md", "neovim-0.8"), env)
            if seen != "parses\n":
                failures.append(f"the Neovim 0.8 form of doc/editors.md does not parse: {seen}")
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


main()
