"""varsmith-lsp under a real client: headless Neovim with no configuration
runs neovim_client.lua on an env file with a schema comment, and the test
compares everything it saw, whole: the diagnostics on their lines and byte
columns (Neovim converts the server's UTF-16 positions itself), the buffer
after formatting, which must be exactly what `varsmith format` prints for the
file, and the completion items on a new line.

Usage: neovim_test.py VARSMITH_LSP VARSMITH
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import WINDOWS, command, runner  # noqa: E402

LSP, VARSMITH = (os.path.abspath(p) for p in sys.argv[1:3])
HERE = os.path.dirname(os.path.abspath(__file__))

SCHEMA = "PORT: int\nDEBUG: bool\nNAME: string\nHOST: string\n"
ENV = ("# varsmith: schema=conf/schema.yaml\n"
       "PORT=80a\n"
       "DEBUG = yes\n"
       "stra\u00dfe=\u00e9\U0001F600\n"
       "PORT=\U0001F600x\n")

EXPECTED_DIAGNOSTICS = [
    "1:0-1:35 error missing required key: HOST",
    "1:0-1:35 error missing required key: NAME",
    "2:0-2:4 hint 'PORT' is set again on line 5; the last value counts",
    "3:8-3:11 error key 'DEBUG' has invalid value 'yes' (expected true or false)",
    "4:0-4:7 warning extra key not in schema: stra\u00dfe",
    "5:5-5:10 error key 'PORT' has invalid value '\U0001F600x' (expected an integer (e.g., 42, -10))",
]


def main():
    if WINDOWS:
        # Neovim here names documents by this machine's paths (file:///tmp/...),
        # which name no file to a Windows server; the transcripts give it Z: URIs.
        print("skipped: Neovim on this machine names no file a Windows server can open")
        sys.exit(0)
    nvim = shutil.which("nvim")
    if nvim is None:
        print("nvim is not installed (scripts/install-deps installs it)")
        sys.exit(1)
    with tempfile.TemporaryDirectory(prefix="varsmith-nvim-") as directory:
        (pathlib.Path(directory) / "conf").mkdir()
        (pathlib.Path(directory) / "conf" / "schema.yaml").write_text(SCHEMA, encoding="utf-8")
        env_file = pathlib.Path(directory) / "app.env"
        env_file.write_text(ENV, encoding="utf-8")

        executable, argv, extra = command(VARSMITH, ["format", str(env_file)])
        formatted = subprocess.run(argv, executable=executable, capture_output=True, check=True,
                                   env={**os.environ, **extra}).stdout.decode("utf-8")
        # The server as Neovim starts it: directly, or through the emulator.
        server = LSP
        if runner():
            server = os.path.join(directory, "varsmith-lsp")
            with open(server, "w", encoding="utf-8") as f:
                f.write("#!/bin/sh\nexec " + " ".join(runner() + [LSP]) + "\n")
            os.chmod(server, 0o700)

        out_file = os.path.join(directory, "out.txt")
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "NVIM", "VIM"))}
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
            env[name] = os.path.join(directory, name.lower())
        env.update(VARSMITH_LSP=server, VARSMITH_ENV_FILE=str(env_file), VARSMITH_OUT=out_file,
                   HOME=directory)
        run = subprocess.run([nvim, "--headless", "-u", "NONE", "-i", "NONE", "-n",
                              "-c", "luafile " + os.path.join(HERE, "neovim_client.lua")],
                             cwd=directory, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=600)
        seen = pathlib.Path(out_file).read_text(encoding="utf-8") if os.path.exists(out_file) else ""

    expected = "\n".join(EXPECTED_DIAGNOSTICS + ["formatted:"] + formatted.splitlines()
                         + ["completion: HOST (string), NAME (string)"]) + "\n"
    if run.returncode != 0 or seen != expected:
        print(f"nvim exited with {run.returncode}\nstdout: {run.stdout!r}\nstderr: {run.stderr!r}")
        print("--- expected\n" + expected + "--- seen\n" + seen)
        sys.exit(1)
    print("neovim: diagnostics, formatting and completion as expected")


if __name__ == "__main__":
    main()
