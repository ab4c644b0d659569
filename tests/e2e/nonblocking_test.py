"""Standard output and standard error handed over non-blocking, as a parent
may do (its own pipe, or one an earlier program set so), read by a reader
slower than the program writes: every report arrives whole and the exit
status is the one a blocking pipe gives.

The reader here does not start until the pipe is full, so that the program
meets a full non-blocking pipe (EAGAIN) on every run, then takes small
pieces with pauses between them. No outcome depends on how long anything
takes: only the bytes read in the end and the status are compared.

The same reports also go through a Node parent that spawns the program with
piped stdio and reads it with pauses, as a JavaScript tool would.
"""

import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import termios
import time
import array

from harness import WINDOWS, command

KEYS = 60_000  # reports of about a megabyte, many times what a pipe holds
SMALL_PIPE = 4096
NODE_PARENT = r"""
const { spawn } = require('child_process');
const [executable, ...args] = JSON.parse(process.env.VARSMITH_CHILD);
const child = spawn(executable, args, { stdio: ['ignore', 'pipe', 'pipe'] });
const streams = { out: [], err: [] };
// A slow consumer: take a piece, pause, resume a little later.
for (const [name, stream] of [['out', child.stdout], ['err', child.stderr]]) {
  stream.on('data', (piece) => {
    streams[name].push(piece);
    stream.pause();
    setTimeout(() => stream.resume(), 1);
  });
}
let status = null;
let ended = 0;
const finish = () => {
  if (status === null || ended < 2) return;
  process.stdout.write(JSON.stringify({
    status,
    out: Buffer.concat(streams.out).toString('base64'),
    err: Buffer.concat(streams.err).toString('base64'),
  }));
};
child.stdout.on('end', () => { ended += 1; finish(); });
child.stderr.on('end', () => { ended += 1; finish(); });
child.on('exit', (code, signal) => { status = signal ? `signal ${signal}` : code; finish(); });
"""


def keys(count):
    return [f"KEY_{i:06d}" for i in range(count)]


def write(path, text):
    with open(path, "wb") as f:
        f.write(text.encode("utf-8"))


def scenes(directory):
    """(name, args, stdout, stderr, status) of each subcommand on large input."""
    names = keys(KEYS)
    # In reverse order on disk, lower-case: format sorts and upper-cases them.
    write(os.path.join(directory, "big.env"),
          "".join(f"{k.lower()}={i}\n" for i, k in reversed(list(enumerate(names)))))
    write(os.path.join(directory, "other.env"),
          "".join(f"{k.lower()}={i + 1}\n" for i, k in enumerate(names)))
    write(os.path.join(directory, "schema.yaml"), "".join(f"{k}: int\n" for k in names))
    write(os.path.join(directory, "empty.env"), "")
    long_line = "x" * 1_000_000
    write(os.path.join(directory, "broken.env"), long_line + "\n")
    lowered = [k.lower() for k in names]
    order = sorted(range(KEYS), key=lambda i: lowered[i])
    return [
        ("format", ["format", "big.env"],
         "".join(f"{names[i]}={i}\n" for i in range(KEYS)), "", 0),
        ("diff", ["diff", "big.env", "other.env"],
         "".join(f"~ {lowered[i]}: {i} \u2192 {i + 1}\n" for i in order)
         + f"\n{KEYS} difference(s) found\n", "", 0),
        ("check", ["check", "schema.yaml", "empty.env"],
         "".join(f"error: missing required key: {k}\n" for k in names)
         + f"\u2717 validation failed with {KEYS} error(s)\n", "", 1),
        ("a long failure line on stderr", ["format", "broken.env"], "",
         f"error: failed to parse env file: invalid line format at line 1: {long_line}\n", 2),
    ]


def pipe_bytes(fd):
    buffered = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, buffered)
    return buffered[0]


def slow_read(fd, proc, capacity):
    """Waits until the pipe is full or the program has ended, then reads
    everything in small pieces, pausing between them."""
    while pipe_bytes(fd) < capacity and proc.poll() is None:
        time.sleep(0.001)
    pieces = []
    while True:
        piece = os.read(fd, 512)
        if not piece:
            return b"".join(pieces)
        pieces.append(piece)
        time.sleep(0.0001)


def run_non_blocking(binary, args, directory, stream):
    """Runs with `stream` ("stdout" or "stderr") a small non-blocking pipe read
    slowly; the other stream is an ordinary pipe, read once the run ends."""
    read_end, write_end = os.pipe()
    capacity = fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, SMALL_PIPE)
    flags = fcntl.fcntl(write_end, fcntl.F_GETFL)
    fcntl.fcntl(write_end, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    executable, argv, extra = command(binary, args)
    other = tempfile.TemporaryFile()
    streams = {"stdout": other, "stderr": other}
    streams[stream] = write_end
    proc = subprocess.Popen(argv, executable=executable, cwd=directory,
                            env={**os.environ, **extra}, stdin=subprocess.DEVNULL,
                            stdout=streams["stdout"], stderr=streams["stderr"])
    os.close(write_end)
    slow = slow_read(read_end, proc, capacity)
    os.close(read_end)
    status = proc.wait()
    other.seek(0)
    rest = other.read()
    other.close()
    return (status, slow, rest) if stream == "stdout" else (status, rest, slow)


def run_under_node(binary, args, directory):
    import base64
    import json
    executable, argv, extra = command(binary, args)
    words = [executable] + argv[1:]
    result = subprocess.run(["node", "-e", NODE_PARENT], cwd=directory, capture_output=True,
                            env={**os.environ, **extra, "VARSMITH_CHILD": json.dumps(words)},
                            check=True)
    report = json.loads(result.stdout)
    return report["status"], base64.b64decode(report["out"]), base64.b64decode(report["err"])


def compare(label, expected, actual):
    status, out, err = actual
    problems = []
    if status != expected[2]:
        problems.append(f"  status: expected {expected[2]}, actual {status}")
    for name, want, got in (("stdout", expected[0], out), ("stderr", expected[1], err)):
        want = want.encode("utf-8")
        if got != want:
            at = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b),
                      min(len(want), len(got)))
            problems.append(f"  {name}: {len(got)} bytes where {len(want)} were expected, "
                            f"first difference at byte {at}: {got[at:at + 80]!r}")
    if problems:
        print(f"FAIL {label}\n" + "\n".join(problems))
        return False
    return True


def main():
    if WINDOWS:
        print("SKIP all: O_NONBLOCK on a pipe is POSIX; Windows pipes have no such mode "
              "a parent hands over")
        print("0 passed, 0 failed, 1 skipped")
        return 0
    binary = os.path.abspath(sys.argv[1])
    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="varsmith-nonblocking-") as directory:
        for name, args, out, err, status in scenes(directory):
            stream = "stderr" if err else "stdout"
            runs = [(f"{name}, {stream} non-blocking and read slowly",
                     lambda: run_non_blocking(binary, args, directory, stream))]
            if shutil.which("node"):
                runs.append((f"{name}, through a Node parent with piped stdio",
                             lambda: run_under_node(binary, args, directory)))
            else:
                failed += 1
                print(f"FAIL {name}: node is not installed (scripts/install-deps installs it)")
            for label, go in runs:
                if compare(label, (out, err, status), go()):
                    passed += 1
                else:
                    failed += 1
    print(f"{passed} passed, {failed} failed, 0 skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
