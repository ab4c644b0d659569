"""Control characters in file names, keys and values, shown on a terminal.

Each case runs twice: once with standard output and standard error on
pseudo-terminals of their own (raw, so that the bytes read are the bytes
written), where every C0 control character but the tab and the line feed
that ends a line reads `\\x1b` and so on, and every C1 one `\\u009b`; and once
on pipes, which get every byte as it is. Status and both streams are
compared whole."""

import os
import pty
import select
import subprocess
import sys
import tempfile
import tty

from harness import WINDOWS, command, runner

ESC, BEL = "\x1b", "\x07"
CSI = "\u009b"  # a C1 control character, two bytes in UTF-8

NAME = f"we{ESC}[2Jird\nname.env"
FILES = {
    NAME: f"b={ESC}]0;retitled{BEL}x\nA={CSI}y\tz\n",
    "schema.yaml": "PORT: int\nNAME: string\n",
    "app.env": f"PORT=8{ESC}0\nNAME={ESC}]0;t{BEL}\nX{ESC}[2J=1\n",
    "bad.env": f"ok=1\n{ESC}[2Jbad\n",
    "other.env": "b=1\n",
}


def hang_guard():
    return 600 if runner() else 60


# (name, arguments, status,
#  (stdout, stderr) on terminals, (stdout, stderr) on pipes)
CASES = [
    ("format prints the file's text", ["format", NAME], 0,
     ("A=\\u009by\tz\nB=\\x1b]0;retitled\\x07x\n", ""),
     (f"A={CSI}y\tz\nB={ESC}]0;retitled{BEL}x\n", "")),
    ("the Formatted: line's path stays one line", ["format", "--in-place", NAME], 0,
     ("Formatted: we\\x1b[2Jird\\x0aname.env\n", ""),
     (f"Formatted: {NAME}\n", "")),
    ("check shows keys and values", ["check", "schema.yaml", "app.env"], 1,
     ("error: key 'PORT' has invalid value '8\\x1b0' (expected an integer (e.g., 42, -10))\n"
      "warning: extra key not in schema: X\\x1b[2J\n"
      "\u2717 validation failed with 1 error(s)\n", ""),
     (f"error: key 'PORT' has invalid value '8{ESC}0' (expected an integer (e.g., 42, -10))\n"
      f"warning: extra key not in schema: X{ESC}[2J\n"
      "\u2717 validation failed with 1 error(s)\n", "")),
    ("diff shows keys and values", ["diff", "app.env", "other.env"], 0,
     ("- NAME=\\x1b]0;t\\x07\n- PORT=8\\x1b0\n- X\\x1b[2J=1\n+ b=1\n\n"
      "4 difference(s) found\n", ""),
     (f"- NAME={ESC}]0;t{BEL}\n- PORT=8{ESC}0\n- X{ESC}[2J=1\n+ b=1\n\n"
      "4 difference(s) found\n", "")),
    ("an error line quotes the line it could not parse", ["format", "bad.env"], 2,
     ("", "error: failed to parse env file: invalid line format at line 2: \\x1b[2Jbad\n"),
     ("", f"error: failed to parse env file: invalid line format at line 2: {ESC}[2Jbad\n")),
    ("the command line's own error quotes the word", [f"x{ESC}[1m"], 2,
     ("", "error: unrecognized subcommand 'x\\x1b[1m'\n\nUsage: varsmith <COMMAND>\n\n"
          "For more information, try '--help'.\n"),
     ("", f"error: unrecognized subcommand 'x{ESC}[1m'\n\nUsage: varsmith <COMMAND>\n\n"
          "For more information, try '--help'.\n")),
]


def drain(fds, proc):
    """Everything written to each of `fds` until the program ends and they
    are empty, or None for a run that hung."""
    got = {fd: b"" for fd in fds}
    open_fds = set(fds)
    deadline_left = hang_guard()
    while open_fds:
        ready, _, _ = select.select(list(open_fds), [], [], deadline_left)
        if not ready:
            return None
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except OSError:  # a pseudo-terminal whose other end all closed
                data = b""
            if data:
                got[fd] += data
            else:
                open_fds.discard(fd)
    return [got[fd] for fd in fds]


def run(binary, args, cwd, on_terminals):
    executable, argv, extra = command(binary, args)
    env = {k: v for k, v in os.environ.items()
           if k not in ("NO_COLOR", "CLICOLOR_FORCE", "CLICOLOR", "CI")}
    env.update(extra, NO_COLOR="1", TERM="xterm")
    if on_terminals:
        ends = [pty.openpty() for _ in range(2)]
        for _, follower in ends:
            tty.setraw(follower)
        readers = [leader for leader, _ in ends]
        writers = [follower for _, follower in ends]
    else:
        pipes = [os.pipe() for _ in range(2)]
        readers = [r for r, _ in pipes]
        writers = [w for _, w in pipes]
    proc = subprocess.Popen(argv, executable=executable, cwd=cwd, env=env,
                            stdin=subprocess.DEVNULL, stdout=writers[0], stderr=writers[1])
    for fd in writers:
        os.close(fd)
    outputs = drain(readers, proc)
    for fd in readers:
        os.close(fd)
    if outputs is None:
        proc.kill()
        proc.wait()
        return "hung"
    status = proc.wait()
    return status, outputs[0].decode("utf-8", "replace"), outputs[1].decode("utf-8", "replace")


def main():
    binary = os.path.abspath(sys.argv[1])
    if WINDOWS:
        print("skipped: POSIX pseudo-terminals only; a console is no pty")
        return 0
    failures = []
    for name, args, status, on_terminals, on_pipes in CASES:
        for terminals, (out, err) in ((True, on_terminals), (False, on_pipes)):
            with tempfile.TemporaryDirectory(prefix="varsmith-terminal-") as root:
                for file, text in FILES.items():
                    with open(os.path.join(root, file), "w", encoding="utf-8") as f:
                        f.write(text)
                got = run(binary, args, root, terminals)
            expected = (status, out, err)
            if got != expected:
                where = "terminals" if terminals else "pipes"
                failures.append(f"{name}, on {where}: got {got!r}, expected {expected!r}")
    for failure in failures:
        print("FAIL " + failure)
    print(f"{len(CASES) * 2 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
