"""A minimal client of the language server for the tests: starts it over
pipes (under the target's emulator when there is one), writes framed
messages or raw bytes, and reads back every framed message it writes.

Standard output must hold nothing but framed messages: any other byte fails
the read. Standard error goes to a file, which the caller compares whole.

A Windows server, run under Wine, names a directory of this machine by the
URI of Wine's drive Z:, which is the machine's root: file:///Z:/tmp/...
"""

import json
import os
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import WINDOWS, command  # noqa: E402


def directory_uri(directory: str) -> str:
    """The file: URI that the server takes for `directory`."""
    uri = pathlib.Path(directory).as_uri()
    return "file:///Z:" + uri[len("file://"):] if WINDOWS else uri


def frame(message) -> bytes:
    body = json.dumps(message, ensure_ascii=False).encode("utf-8")
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


class ProtocolError(Exception):
    pass


class Server:
    def __init__(self, binary: str, cwd: str):
        executable, argv, extra = command(binary, [], "varsmith-lsp")
        self.stderr_file = tempfile.TemporaryFile()
        env = dict(os.environ)
        env.update(extra)
        self.process = subprocess.Popen(argv, executable=executable, cwd=cwd, env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.stderr_file)
        self.received = []

    def send(self, item):
        """`item` is a message (framed here) or raw bytes (sent as they are)."""
        self.process.stdin.write(item if isinstance(item, bytes) else frame(item))
        self.process.stdin.flush()

    def _read_exactly(self, size: int) -> bytes:
        data = b""
        while len(data) < size:
            chunk = self.process.stdout.read(size - len(data))
            if not chunk:
                raise ProtocolError(f"standard output ended inside a message after {data!r}")
            data += chunk
        return data

    def read_message(self):
        """The next message, or None at the end of standard output."""
        header = b""
        while not header.endswith(b"\r\n\r\n"):
            byte = self.process.stdout.read(1)
            if not byte:
                if header:
                    raise ProtocolError(f"standard output ended inside a header: {header!r}")
                return None
            header += byte
            if len(header) > 1024:
                raise ProtocolError(f"not a message header on standard output: {header!r}")
        length = None
        for line in header[:-4].split(b"\r\n"):
            name, _, value = line.partition(b":")
            if name.strip().lower() != b"content-length":
                raise ProtocolError(f"unexpected header line {line!r}")
            length = int(value.strip())
        if length is None:
            raise ProtocolError(f"a header without Content-Length: {header!r}")
        message = json.loads(self._read_exactly(length).decode("utf-8"))
        self.received.append(message)
        return message

    def read_until_response(self, request_id):
        """Reads messages until the response to `request_id` has come."""
        while True:
            message = self.read_message()
            if message is None:
                raise ProtocolError(f"standard output ended before the response to {request_id!r}")
            if "method" not in message and message.get("id") == request_id:
                return message

    def finish(self, timeout: int):
        """Closes standard input, reads the rest, and returns (status, stderr)."""
        self.process.stdin.close()
        while self.read_message() is not None:
            pass
        status = self.process.wait(timeout=timeout)
        self.stderr_file.seek(0)
        return status, self.stderr_file.read()
