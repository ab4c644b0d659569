"""varsmith-lsp as a process: its command line, its memory under a limit on
hostile input (junk between messages, a Content-Length far above the limit),
and a non-blocking standard input. Every output is compared whole: standard
output's messages, standard error and the exit status. A run that does not
end within the hang guard counts as a failure.

Usage: process_test.py VARSMITH_LSP VERSION
"""

import json
import os
import pathlib
import resource
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import WINDOWS, _is_sanitized, command, runner  # noqa: E402
from lsp_client import frame  # noqa: E402

LSP, VERSION = os.path.abspath(sys.argv[1]), sys.argv[2]
HANG_GUARD = 1200 if runner() else 300  # far beyond any run, on a busy machine too
MiB = 1024 * 1024

INIT = {"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"capabilities": {}}}
SHUTDOWN = {"jsonrpc": "2.0", "id": 2, "method": "shutdown"}
EXIT = {"jsonrpc": "2.0", "method": "exit"}


def run(args, stdin=b"", memory_limit=None):
    executable, argv, extra = command(LSP, args, "varsmith-lsp")
    env = dict(os.environ)
    env.update(extra)

    def limit():
        if memory_limit is not None:
            resource.setrlimit(resource.RLIMIT_AS, (memory_limit, memory_limit))

    with tempfile.TemporaryDirectory(prefix="varsmith-lsp-") as directory, \
            tempfile.TemporaryFile() as stdout, tempfile.TemporaryFile() as stderr:
        server = subprocess.Popen(argv, executable=executable, stdin=subprocess.PIPE, stdout=stdout,
                                  stderr=stderr, cwd=directory, env=env, preexec_fn=limit)
        # One large write: the server reads as it goes, and the outputs go to
        # files, so nothing waits on this process.
        try:
            server.stdin.write(stdin)
        except BrokenPipeError:
            pass
        try:
            server.stdin.close()
        except BrokenPipeError:
            pass
        try:
            status = server.wait(timeout=HANG_GUARD)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
            status = "no end within the hang guard"
        stdout.seek(0)
        stderr.seek(0)
        return status, stdout.read(), stderr.read()


def messages(stdout):
    """The JSON messages of a framed standard output, or the bytes left over."""
    out = []
    while stdout:
        header, sep, rest = stdout.partition(b"\r\n\r\n")
        if not sep or not header.startswith(b"Content-Length: "):
            return out + [stdout]
        length = int(header[len(b"Content-Length: "):])
        out.append(json.loads(rest[:length]))
        stdout = rest[length:]
    return out


def answers(stdout):
    """The ids of the answers on standard output, each of them a result."""
    return [m.get("id") if isinstance(m, dict) and "result" in m else m for m in messages(stdout)]


def ended_well(stdout):
    return answers(stdout) == [1, 2] and messages(stdout)[1] == {"jsonrpc": "2.0", "id": 2, "result": None}


USAGE = b"usage: varsmith-lsp [--stdio | --help | --version]"


def command_line():
    failures = []
    ok = frame(INIT) + frame(SHUTDOWN) + frame(EXIT)
    cases = [
        (["--version"], b"", 0, b"varsmith-lsp " + VERSION.encode() + b"\n", b""),
        (["--help"], b"", 0,
         USAGE + b": the language server for env files, over standard input and output\n", b""),
        (["--bogus"], b"", 2, b"", USAGE + b"\n"),
        (["--stdio", "--stdio"], b"", 2, b"", USAGE + b"\n"),
        (["--version", "x"], b"", 2, b"", USAGE + b"\n"),
    ]
    for args, stdin, status, stdout, stderr in cases:
        got = run(args, stdin)
        if got != (status, stdout, stderr):
            failures.append(f"{args}: got {got!r}, expected {(status, stdout, stderr)!r}")
    for args in ([], ["--stdio"]):
        status, stdout, stderr = run(args, ok)
        if status != 0 or stderr != b"" or not ended_well(stdout):
            failures.append(f"{args} serves: status {status}, stderr {stderr!r}, messages {messages(stdout)!r}")
    return failures


def memory():
    """Input several times the limit, which a reader that kept it would
    exceed: the server reads it within the limit and goes on."""
    if _is_sanitized(LSP):
        print("skipped: the memory cases (a sanitizer reserves more address space than any limit)")
        return []
    if runner():
        print("skipped: the memory cases (the emulator needs more address space than the limit)")
        return []
    if WINDOWS:
        print("skipped: the memory cases (Wine reserves more address space than any limit)")
        return []
    failures = []
    limit = 16 * MiB
    junk = b"Content-Type: x\r\n\r\n" + b"j" * (24 * MiB)
    # A body far above the limit, of which more than the memory limit comes
    # before the input ends: the refusal is logged when the header is read.
    refused = b"Content-Length: %d\r\n\r\n" % (100 * MiB) + b'{"id":3,' + b"x" * (24 * MiB)
    cases = [
        ("junk between messages", frame(INIT) + junk + frame(SHUTDOWN) + frame(EXIT), 0, [1, 2],
         b"varsmith-lsp: malformed message (no Content-Length header): skipped\n"),
        ("a Content-Length above the limit", frame(INIT) + refused, 1, [1],
         b"varsmith-lsp: malformed message (a Content-Length of 104857600 bytes, above the limit of "
         b"67108864): skipped\n"),
    ]
    for name, stdin, want_status, ids, stderr in cases:
        status, stdout, got_stderr = run([], stdin, limit)
        if status != want_status or got_stderr != stderr or answers(stdout) != ids:
            failures.append(f"{name}: status {status}, stderr {got_stderr[:300]!r}, "
                            f"messages {messages(stdout)[:3]!r}")
    return failures


def nonblocking_stdin():
    """Standard input that a parent left non-blocking: the server waits for
    bytes instead of taking EAGAIN for the end. The initialize answer is read
    before the rest is written, so the server's next read finds the pipe
    empty."""
    if WINDOWS:
        print("skipped: the non-blocking stdin (O_NONBLOCK is a POSIX descriptor's flag, which a "
              "Windows program does not see)")
        return []
    read_end, write_end = os.pipe()
    os.set_blocking(read_end, False)
    executable, argv, extra = command(LSP, [], "varsmith-lsp")
    env = dict(os.environ)
    env.update(extra)
    with tempfile.TemporaryDirectory(prefix="varsmith-lsp-") as directory, \
            tempfile.TemporaryFile() as stderr:
        server = subprocess.Popen(argv, executable=executable, stdin=read_end, stdout=subprocess.PIPE,
                                  stderr=stderr, cwd=directory, env=env)
        os.close(read_end)
        os.write(write_end, frame(INIT))
        header = b""
        while not header.endswith(b"\r\n\r\n"):
            byte = server.stdout.read(1)
            if not byte:
                break
            header += byte
        first = server.stdout.read(int(header.split(b":")[1])) if header else b""
        try:
            os.write(write_end, frame(SHUTDOWN) + frame(EXIT))
        except BrokenPipeError:
            pass
        os.close(write_end)
        rest = server.stdout.read()
        try:
            status = server.wait(timeout=HANG_GUARD)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
            return ["non-blocking stdin: the server did not end within the hang guard"]
        stderr.seek(0)
        err = stderr.read()
    stdout = header + first + rest
    if status != 0 or err != b"" or not ended_well(stdout):
        return [f"non-blocking stdin: status {status}, stderr {err!r}, messages {messages(stdout)!r}"]
    return []


def fifo_swap():
    """A pipe put in place of the schema after the server looked at the path
    and before it opened it: strace makes the first look at the path say
    ENOENT, as a server that looks first and opens later sees it when the
    pipe arrives in between. Whatever opens the path then must neither block
    nor read it."""
    if runner() or shutil.which("strace") is None:
        print("skipped: the pipe swap (it needs strace, on a native binary)")
        return []
    with tempfile.TemporaryDirectory(prefix="varsmith-lsp-") as directory:
        fifo = os.path.join(directory, "s.yaml")
        os.mkfifo(fifo)
        root = pathlib.Path(directory).as_uri()
        doc = {"uri": root + "/a.env", "languageId": "dotenv", "version": 1,
               "text": "# varsmith: schema=s.yaml\nA=1\n"}
        stdin = (frame(dict(INIT, params={"rootUri": root, "capabilities": {}}))
                 + frame({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": doc}})
                 + frame(SHUTDOWN) + frame(EXIT))
        calls = "stat,lstat,newfstatat,statx,access,faccessat,faccessat2"
        strace = ["strace", "-f", "-qq", "-o", os.devnull, "-P", fifo, "-e", "trace=" + calls,
                  "-e", f"inject={calls}:error=ENOENT:when=1"]
        with tempfile.TemporaryFile() as stdout, tempfile.TemporaryFile() as stderr:
            env = dict(os.environ)
            if _is_sanitized(LSP):
                # LeakSanitizer cannot run under ptrace, which strace is.
                env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
            server = subprocess.Popen(strace + [LSP], stdin=subprocess.PIPE, stdout=stdout, stderr=stderr,
                                      cwd=directory, env=env)
            server.stdin.write(stdin)
            server.stdin.close()
            try:
                status = server.wait(timeout=HANG_GUARD)
            except subprocess.TimeoutExpired:
                # A writer lets the blocked open return, and the server end.
                os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
                server.wait()
                return ["the pipe swap: the server did not end within the hang guard"]
            stdout.seek(0)
            stderr.seek(0)
            done = subprocess.CompletedProcess(strace, status, stdout.read(), stderr.read())
    published = [m for m in messages(done.stdout) if isinstance(m, dict) and m.get("method")]
    expected = [{"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics", "params": {
        "uri": root + "/a.env", "version": 1, "diagnostics": [{
            "range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 25}},
            "severity": 1, "source": "varsmith",
            "message": "failed to read schema file: not a regular file"}]}}]
    if done.returncode != 0 or done.stderr != b"" or published != expected or answers(done.stdout)[-1] != 2:
        return [f"the pipe swap: status {done.returncode}, stderr {done.stderr!r}, "
                f"messages {messages(done.stdout)!r}"]
    return []


def main():
    failures = command_line() + memory() + nonblocking_stdin() + fifo_swap()
    for failure in failures:
        print("FAIL", failure)
    print(f"{len(failures)} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
