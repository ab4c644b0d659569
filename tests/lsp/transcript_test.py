"""Protocol transcripts of varsmith-lsp: each case starts the server over
pipes in a fresh directory holding its files, sends framed messages (or raw
bytes), and compares every message the server writes, the exit status and
standard error, whole. "$URI" in any text stands for the directory's file:
URI. A Sync step waits until the server has answered everything sent so far
(it sends a request the server does not know and reads up to its answer),
after which a Do step may change the files on disk.

Two tables more hold the server to the command line's own output: its
diagnostics against `varsmith check` and its formatting edits against
`varsmith format`, on the same files.

Usage: transcript_test.py VARSMITH_LSP VARSMITH
"""

import errno
import json
import os
import pathlib
import select
import subprocess
import sys
import tempfile
import urllib.parse
from dataclasses import dataclass, field
from typing import Callable

from lsp_client import Server, directory_uri, frame
from harness import WINDOWS, command, os_error, runner

LSP, VARSMITH = (os.path.abspath(p) for p in sys.argv[1:3])
TIMEOUT = 600 if runner() else 60


def run_tool(args, cwd):
    executable, argv, extra = command(VARSMITH, args)
    env = dict(os.environ)
    env.update(extra)
    return subprocess.run(argv, executable=executable, cwd=cwd, env=env, capture_output=True)


VERSION = run_tool(["--version"], ".").stdout.decode().split()[-1]

# --- Messages ------------------------------------------------------------------


def req(id_, method, params=None):
    message = {"jsonrpc": "2.0", "id": id_, "method": method}
    if params is not None:
        message["params"] = params
    return message


def note(method, params=None):
    message = {"jsonrpc": "2.0", "method": method}
    if params is not None:
        message["params"] = params
    return message


def raw(body: bytes) -> bytes:
    """A well-framed body that need not be JSON."""
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def result(id_, value):
    return {"jsonrpc": "2.0", "id": id_, "result": value}


def error(id_, code, message):
    return {"jsonrpc": "2.0", "id": id_, "error": {"code": code, "message": message}}


def init(id_=1, encodings=None, options=None, watch=False, root="$URI", folders=None):
    capabilities = {}
    if encodings is not None:
        capabilities["general"] = {"positionEncodings": encodings}
    if watch:
        capabilities["workspace"] = {"didChangeWatchedFiles": {"dynamicRegistration": True}}
    params = {"processId": None, "capabilities": capabilities}
    if root is not None:
        params["rootUri"] = root
    if folders is not None:
        params["workspaceFolders"] = [{"uri": f, "name": f.rsplit("/", 1)[-1]} for f in folders]
    if options is not None:
        params["initializationOptions"] = options
    return req(id_, "initialize", params)


def init_result(id_=1, encoding="utf-16"):
    return result(id_, {
        "capabilities": {
            "positionEncoding": encoding,
            "textDocumentSync": {"openClose": True, "change": 1, "save": {"includeText": False}},
            "documentFormattingProvider": True,
            "completionProvider": {"triggerCharacters": ["="]},
            "hoverProvider": True,
            "codeActionProvider": {"codeActionKinds": ["quickfix", "source"]},
        },
        "serverInfo": {"name": "varsmith-lsp", "version": VERSION},
    })


START = [init(), note("initialized", {})]
END = [req("end", "shutdown"), note("exit")]
ENDED = [result("end", None)]


def uri(name):
    return "$URI/" + name


def open_doc(name, text, language="dotenv", version=1):
    return note("textDocument/didOpen", {"textDocument": {
        "uri": uri(name), "languageId": language, "version": version, "text": text}})


def change(name, text, version):
    return note("textDocument/didChange", {"textDocument": {"uri": uri(name), "version": version},
                                           "contentChanges": [{"text": text}]})


def close(name):
    return note("textDocument/didClose", {"textDocument": {"uri": uri(name)}})


def at(name, line, character):
    return {"textDocument": {"uri": uri(name)}, "position": {"line": line, "character": character}}


def rng(l1, c1, l2, c2):
    return {"start": {"line": l1, "character": c1}, "end": {"line": l2, "character": c2}}


def diag(l1, c1, l2, c2, severity, message):
    d = {"range": rng(l1, c1, l2, c2), "severity": severity, "source": "varsmith", "message": message}
    if severity == HINT:
        d["tags"] = [1]
    return d


ERROR, WARNING, HINT = 1, 2, 4


def publish(name, version, diagnostics):
    params = {"uri": uri(name), "diagnostics": diagnostics}
    if version is not None:
        params["version"] = version
    return note("textDocument/publishDiagnostics", params)


def edit(l1, c1, l2, c2, text):
    return {"range": rng(l1, c1, l2, c2), "newText": text}


def hover_text(l1, c1, l2, c2, text):
    return {"contents": {"kind": "plaintext", "value": text}, "range": rng(l1, c1, l2, c2)}


INT = "an integer (e.g., 42, -10)"


@dataclass
class Sync:
    pass


@dataclass
class Together:
    """Messages sent in one write, which the server reads in one go: it
    stays under PIPE_BUF, so that the pipe hands it over whole."""
    messages: list


@dataclass
class Do:
    action: Callable[[str], None]


@dataclass
class Case:
    name: str
    send: list
    expect: list
    status: int = 0
    stderr: bytes = b""
    files: dict = field(default_factory=dict)
    not_on_windows: str = ""  # why the case cannot apply to a Windows server


def write(name, text):
    def action(directory):
        pathlib.Path(directory, name).write_text(text, encoding="utf-8")
    return action


# --- The table -------------------------------------------------------------------

# A directory whose name is no ASCII: on Windows it reaches the file system
# only through the wide API.
DIR = "J\u00fcrgen \u65e5\u672c \U0001F600"
DIR_IN_URI = urllib.parse.quote(DIR)
SCHEMA = "PORT: int\nDEBUG: bool\nNAME: string\n"
BIG_KEYS = [f"K{n:04d}" for n in list(range(901)) + list(range(1400, 1500))]  # 1,001


def key_item(key, range_):
    return {"label": key, "kind": 10, "detail": "string", "textEdit": {"range": range_, "newText": key + "="}}
COMMENT = "# varsmith: schema=schema.yaml"  # 30 bytes

CASES = [
    # Lifecycle.
    Case("shutdown then exit ends with status 0",
         [init(), req(2, "shutdown"), note("exit")], [init_result(), result(2, None)]),
    Case("exit without shutdown ends with status 1", [init(), note("exit")], [init_result()], status=1),
    Case("end of input without exit ends with status 1", [init()], [init_result()], status=1),
    Case("exit before initialize ends with status 1", [note("exit")], [], status=1),
    Case("requests before initialize are refused, notifications dropped",
         [req(1, "textDocument/hover", at("a.env", 0, 0)), open_doc("a.env", "x\n"), init(2),
          req(3, "textDocument/hover", at("a.env", 0, 0))] + END,
         [error(1, -32002, "the server is not initialized"), init_result(2),
          error(3, -32602, "the document is not open: $URI/a.env")] + ENDED),
    Case("initialize twice",
         [init(), init(2)] + END,
         [init_result(), error(2, -32600, "the server is already initialized")] + ENDED),
    Case("unknown request, unknown notification, cancellation and a client's response",
         START + [req(2, "textDocument/semanticTokens/full", {"textDocument": {"uri": uri("a.env")}}),
                  note("workspace/somethingNew", {}), note("$/cancelRequest", {"id": 2}),
                  note("$/setTrace", {"value": "off"}),
                  {"jsonrpc": "2.0", "id": "theirs", "result": None}] + END,
         [init_result(), error(2, -32601, "unknown method: textDocument/semanticTokens/full")] + ENDED),
    Case("requests after shutdown are invalid, notifications ignored, exit ends with 0",
         [init(), req(2, "shutdown"), req(3, "textDocument/hover", at("a.env", 0, 0)),
          open_doc("a.env", "x\n"), req(4, "shutdown"), note("exit")],
         [init_result(), result(2, None), error(3, -32600, "the server is shut down"),
          error(4, -32600, "the server is shut down")]),
    Case("malformed messages are answered where they carry an id, and the server goes on",
         [init(),
          raw(b'{"jsonrpc":"2.0","id":5,"method":"shutdown"'),
          raw(b"{oops"),
          b'Content-Length: x\r\n\r\n{"jsonrpc":"2.0","id":6,"method":"shutdown"}',
          raw(b'{"jsonrpc":"2.0","id":8,"method":"shutdown","x":"\xff"}'),
          raw(b"[1]"),
          {"jsonrpc": "2.0", "id": 9},
          {"jsonrpc": "2.0", "id": 10, "method": 3}] + END,
         [init_result(), error(5, -32700, "the message is not valid JSON"),
          error(6, -32700, "malformed message: a Content-Length that is not a number"),
          error(8, -32700, "the message is not valid JSON"),
          error(9, -32600, "the message has no method"),
          error(10, -32600, "method is not a string")] + ENDED,
         stderr=b"varsmith-lsp: a message that is not valid JSON, without an id: ignored\n"
                b"varsmith-lsp: a message that is neither a request nor a notification: ignored\n"),
    Case("an id that is neither an integer nor a string is refused with a null id",
         [init(), req(1.5, "shutdown"), req(None, "shutdown"), req({}, "shutdown"), req([2], "shutdown"),
          req(True, "shutdown"), note("textDocument/didOpen", 7)] + END,
         [init_result()] + [error(None, -32600, "the id is neither an integer nor a string")] * 5 + ENDED,
         stderr=b"varsmith-lsp: textDocument/didOpen without textDocument.uri or text: ignored\n"),
    Case("positions of the wrong type are refused, naming the field",
         START + [open_doc("a.env", "A=1\n")]
         + [req(i, "textDocument/hover", {"textDocument": {"uri": uri("a.env")}, "position": position})
            for i, position in enumerate([
                {"line": -1, "character": 0}, {"line": 0, "character": 0.5}, {"line": "0", "character": 0},
                {"line": 0, "character": 2 ** 32}, {"line": 0}, [0, 0]], 2)]
         + [req(8, "textDocument/completion", {"textDocument": {"uri": 3}, "position": {"line": 0, "character": 0}})]
         + END,
         [init_result(), publish("a.env", 1, []),
          error(2, -32602, "position.line is not an integer from 0 to 4294967295"),
          error(3, -32602, "position.character is not an integer from 0 to 4294967295"),
          error(4, -32602, "position.line is not an integer from 0 to 4294967295"),
          error(5, -32602, "position.character is not an integer from 0 to 4294967295"),
          error(6, -32602, "position.character is missing"),
          error(7, -32602, "position.line is missing"),
          error(8, -32602, "textDocument.uri is not a string")] + ENDED),
    Case("a header without an end, and input that ends inside a message",
         [init(), b"Content-Length: 10\r\n\r\n{}"], [init_result()], status=1,
         stderr=b"varsmith-lsp: malformed message (end of input inside a message): skipped\n"),
    Case("UTF-8 positions when the client offers them",
         [init(encodings=["utf-8", "utf-16"])] + END, [init_result(encoding="utf-8")] + ENDED),
    Case("file watching is asked for when the client can register it",
         [init(watch=True), note("initialized", {})] + END,
         [init_result(), req("varsmith/watch-1", "client/registerCapability", {"registrations": [{
             "id": "varsmith-schema-files", "method": "workspace/didChangeWatchedFiles",
             "registerOptions": {"watchers": [{"globPattern": "**/*.{yaml,yml}"}]}}]})] + ENDED),

    # Which documents are env files.
    Case("env files by language id and by name; others get no diagnostics",
         START + [open_doc("config", "x\n"), open_doc(".env", "y\n", "plaintext"),
                  open_doc(".env.local", "z\n", "plaintext"), open_doc("app.env", "w\n", "plaintext"),
                  open_doc("notes.txt", "x\n", "plaintext"), open_doc("s.yaml", "x", "yaml"),
                  open_doc("x.envy", "x\n", "plaintext"), close("app.env")] + END,
         [init_result(),
          publish("config", 1, [diag(0, 0, 0, 1, ERROR, "invalid line format at line 1: x")]),
          publish(".env", 1, [diag(0, 0, 0, 1, ERROR, "invalid line format at line 1: y")]),
          publish(".env.local", 1, [diag(0, 0, 0, 1, ERROR, "invalid line format at line 1: z")]),
          publish("app.env", 1, [diag(0, 0, 0, 1, ERROR, "invalid line format at line 1: w")]),
          publish("app.env", None, [])] + ENDED),

    # Diagnostics.
    Case("a line that does not parse, then fixed",
         START + [open_doc("a.env", "A=1\n  bad line  \r\nC=3\n"), change("a.env", "A=1\nB=2\n", 2)] + END,
         [init_result(),
          publish("a.env", 1, [diag(1, 0, 1, 12, ERROR, "invalid line format at line 2:   bad line  ")]),
          publish("a.env", 2, [])] + ENDED),
    Case("a key with nothing before its equals sign", START + [open_doc("a.env", "# c\n\n  =1")] + END,
         [init_result(), publish("a.env", 1, [diag(2, 0, 2, 4, ERROR, "invalid line format at line 3:   =1")])]
         + ENDED),
    Case("a repeated key: hints on the earlier lines",
         START + [open_doc("a.env", "A=1\nB=2\n  A = 3\nA=4\n")] + END,
         [init_result(), publish("a.env", 1, [
             diag(0, 0, 0, 1, HINT, "'A' is set again on line 4; the last value counts"),
             diag(2, 2, 2, 3, HINT, "'A' is set again on line 4; the last value counts")])] + ENDED),
    Case("the schema named by a comment: missing, invalid and extra keys in check's order",
         START + [open_doc("app.env", COMMENT + "\nPORT=80a\nDEBUG= 'yes'\nEXTRA=1\nEXTRA=2\n")] + END,
         [init_result(), publish("app.env", 1, [
             diag(0, 0, 0, 30, ERROR, "missing required key: NAME"),
             diag(2, 8, 2, 11, ERROR, "key 'DEBUG' has invalid value 'yes' (expected true or false)"),
             diag(1, 5, 1, 8, ERROR, f"key 'PORT' has invalid value '80a' (expected {INT})"),
             diag(4, 0, 4, 5, WARNING, "extra key not in schema: EXTRA"),
             diag(3, 0, 3, 5, HINT, "'EXTRA' is set again on line 5; the last value counts")])] + ENDED,
         files={"schema.yaml": SCHEMA}),
    Case("an empty document with a schema: missing keys at its one empty line",
         [init(options={"varsmith": {"schemas": {"schema.yaml": "*.env"}}}), open_doc("a.env", "")] + END,
         [init_result(), publish("a.env", 1, [
             diag(0, 0, 0, 0, ERROR, "missing required key: DEBUG"),
             diag(0, 0, 0, 0, ERROR, "missing required key: NAME"),
             diag(0, 0, 0, 0, ERROR, "missing required key: PORT")])] + ENDED,
         files={"schema.yaml": SCHEMA}),
    Case("ranges on lines with tabs, non-ASCII, surrogate pairs and CRLF, in UTF-16",
         START + [open_doc("u.env", "# varsmith: schema=s.yaml\r\n\tK\U0001F600 = x\r\nPORT=\u00e9\U0001F600\r\n"),
                  req(2, "textDocument/hover", at("u.env", 1, 3))] + END,
         [init_result(), publish("u.env", 1, [
             diag(2, 5, 2, 8, ERROR, f"key 'PORT' has invalid value '\u00e9\U0001F600' (expected {INT})"),
             diag(1, 1, 1, 4, WARNING, "extra key not in schema: K\U0001F600")]),
          result(2, hover_text(1, 1, 1, 4, "K\U0001F600 is not in the schema"))] + ENDED,
         files={"s.yaml": "PORT: int\n"}),
    Case("the same ranges in UTF-8",
         [init(encodings=["utf-8"]),
          open_doc("u.env", "# varsmith: schema=s.yaml\r\n\tK\U0001F600 = x\r\nPORT=\u00e9\U0001F600\r\n"),
          req(2, "textDocument/hover", at("u.env", 1, 4))] + END,
         [init_result(encoding="utf-8"), publish("u.env", 1, [
             diag(2, 5, 2, 11, ERROR, f"key 'PORT' has invalid value '\u00e9\U0001F600' (expected {INT})"),
             diag(1, 1, 1, 6, WARNING, "extra key not in schema: K\U0001F600")]),
          result(2, hover_text(1, 1, 1, 6, "K\U0001F600 is not in the schema"))] + ENDED,
         files={"s.yaml": "PORT: int\n"}),
    Case("a schema that does not load: one error at the first line",
         START + [open_doc("a.env", "# varsmith: schema=missing.yaml\nA=1\nA=2\n"),
                  open_doc("b.env", "# varsmith: schema=bad.yaml\n"),
                  open_doc("c.env", "# varsmith: schema=sub/../broken.yaml\n")] + END,
         [init_result(),
          publish("a.env", 1, [
              diag(0, 0, 0, 31, ERROR, "failed to read schema file: " + os_error(errno.ENOENT)),
              diag(1, 0, 1, 1, HINT, "'A' is set again on line 3; the last value counts")]),
          publish("b.env", 1, [
              diag(0, 0, 0, 27, ERROR, "invalid type 'float' for key 'PORT' (expected: string, int, bool)")]),
          publish("c.env", 1, [
              diag(0, 0, 0, 37, ERROR, "failed to parse schema YAML: mapping values are not allowed "
                                       "in this context at line 2 column 8")])] + ENDED,
         files={"bad.yaml": "PORT: float\n", "broken.yaml": "PORT: int\n  DEBUG: bool\n"}),
    Case("a schema in a directory of a non-ASCII name, from the comment and from the settings",
         [init(options={"varsmith": {"schemas": {DIR + "/s.yaml": DIR + "/b.env"}}}), note("initialized", {}),
          open_doc(DIR_IN_URI + "/a.env", "# varsmith: schema=s.yaml\nPORT=x\n"),
          open_doc(DIR_IN_URI + "/b.env", "PORT=y\n")] + END,
         [init_result(),
          publish(DIR_IN_URI + "/a.env", 1, [diag(1, 5, 1, 6, ERROR, f"key 'PORT' has invalid value 'x' (expected {INT})")]),
          publish(DIR_IN_URI + "/b.env", 1, [diag(0, 5, 0, 6, ERROR, f"key 'PORT' has invalid value 'y' (expected {INT})")])]
         + ENDED,
         files={DIR + "/s.yaml": "PORT: int\n"}),
    Case("a lone carriage return ends a line, in UTF-16",
         START + [open_doc("r.env", "# varsmith: schema=s.yaml\nNAME=\u00e9\rDEBUG=true\nPORT=x\U0001F600\n"),
                  req(2, "textDocument/hover", at("r.env", 3, 1))] + END,
         [init_result(), publish("r.env", 1, [
             diag(0, 0, 0, 25, ERROR, "missing required key: DEBUG"),
             diag(3, 5, 3, 8, ERROR, f"key 'PORT' has invalid value 'x\U0001F600' (expected {INT})")]),
          result(2, hover_text(3, 0, 3, 4, f"PORT: int in the schema; the value does not fit (expected {INT})"))]
         + ENDED,
         files={"s.yaml": SCHEMA}),
    Case("a lone carriage return ends a line, in UTF-8, and in a line that does not parse",
         [init(encodings=["utf-8"]),
          open_doc("r.env", "# varsmith: schema=s.yaml\nNAME=\u00e9\rDEBUG=true\nPORT=x\U0001F600\n"),
          req(2, "textDocument/hover", at("r.env", 3, 1)),
          open_doc("bad.env", "C=3\n\u00e9 x\ry z\nC=3\n")] + END,
         [init_result(encoding="utf-8"), publish("r.env", 1, [
             diag(0, 0, 0, 25, ERROR, "missing required key: DEBUG"),
             diag(3, 5, 3, 10, ERROR, f"key 'PORT' has invalid value 'x\U0001F600' (expected {INT})")]),
          result(2, hover_text(3, 0, 3, 4, f"PORT: int in the schema; the value does not fit (expected {INT})")),
          publish("bad.env", 1, [
              diag(1, 0, 2, 3, ERROR, "invalid line format at line 2: \u00e9 x\ry z")])] + ENDED,
         files={"s.yaml": SCHEMA}),
    Case("an empty value of the wrong type: an empty range after the equals sign",
         START + [open_doc("a.env", "# varsmith: schema=s.yaml\nPORT=\nON = ''\n")] + END,
         [init_result(), publish("a.env", 1, [
             diag(2, 6, 2, 6, ERROR, "key 'ON' has invalid value '' (expected true or false)"),
             diag(1, 5, 1, 5, ERROR, f"key 'PORT' has invalid value '' (expected {INT})")])] + ENDED,
         files={"s.yaml": "PORT: int\nON: bool\n"}),
    Case("a schema that is a pipe is not read",
         [Do(lambda d: os.mkfifo(os.path.join(d, "fifo.yaml")))]
         + START + [open_doc("a.env", "# varsmith: schema=fifo.yaml\n")] + END,
         [init_result(), publish("a.env", 1, [
             diag(0, 0, 0, 28, ERROR, "failed to read schema file: not a regular file")])] + ENDED,
         not_on_windows="Windows file systems hold no pipes, and Wine shows a FIFO as a regular file"),
    # The schema stays inside the workspace: nothing of a file elsewhere
    # reaches a diagnostic, a completion or a hover.
    Case("a schema outside the workspace is not read: up from the root, an absolute path, a link out",
         [Do(lambda d: os.symlink("../secret.yaml", os.path.join(d, "project", "link.yaml"))),
          init(root="$URI/project"), note("initialized", {}),
          open_doc("project/up.env", "A=1\n# varsmith: schema=../secret.yaml\n"),
          open_doc("project/abs.env", "# varsmith: schema=/etc/passwd\n"),
          open_doc("project/link.env", "# varsmith: schema=link.yaml\nSECRET=1\n"),
          req(2, "textDocument/hover", at("project/link.env", 1, 0)),
          req(3, "textDocument/completion", at("project/up.env", 2, 0)),
          req(4, "textDocument/completion", at("project/link.env", 1, 7))] + END,
         [init_result(),
          publish("project/up.env", 1, [
              diag(1, 0, 1, 33, ERROR, "the schema ../secret.yaml is outside the workspace and was not read")]),
          publish("project/abs.env", 1, [
              diag(0, 0, 0, 30, ERROR, "the schema /etc/passwd is outside the workspace and was not read")]),
          publish("project/link.env", 1, [
              diag(0, 0, 0, 28, ERROR, "the schema link.yaml is outside the workspace and was not read")]),
          result(2, None), result(3, []), result(4, [])] + ENDED,
         files={"secret.yaml": "SECRET: bool\nTOKEN_hunter2: string\n", "project/keep": ""},
         not_on_windows="Wine shows a symlink of this machine as the file it leads to, which no Windows "
                        "program can tell from that file"),
    Case("a schema from the settings outside the workspace: the diagnostic on the first line",
         [init(root="$URI/project", options={"varsmith": {"schemas": {"../secret.yaml": "*.env"}}}),
          open_doc("project/s.env", "A=1\n")] + END,
         [init_result(), publish("project/s.env", 1, [
             diag(0, 0, 0, 3, ERROR, "the schema ../secret.yaml is outside the workspace and was not read")])]
         + ENDED,
         files={"secret.yaml": "SECRET: bool\n", "project/keep": ""}),
    Case("with no root given, the env file's own directory is the workspace",
         [init(root=None), open_doc("config/.env", "# varsmith: schema=../s.yaml\n"),
          open_doc("config/b.env", "# varsmith: schema=s.yaml\nPORT=1\n")] + END,
         [init_result(),
          publish("config/.env", 1, [
              diag(0, 0, 0, 28, ERROR, "the schema ../s.yaml is outside the workspace and was not read")]),
          publish("config/b.env", 1, [])] + ENDED,
         files={"s.yaml": "SECRET: bool\n", "config/s.yaml": "PORT: int\n"}),
    Case("any of the workspace folders, and a schema above the env file inside the root",
         [init(root="$URI/a", folders=["$URI/a", "$URI/b"]),
          open_doc("a/config/.env", "# varsmith: schema=../../b/s.yaml\nPORT=x\n"),
          open_doc("a/config/x.env", "# varsmith: schema=../schema.yaml\nPORT=1\n"),
          open_doc("a/config/y.env", "# varsmith: schema=../../s.yaml\n")] + END,
         [init_result(),
          publish("a/config/.env", 1, [diag(1, 5, 1, 6, ERROR, f"key 'PORT' has invalid value 'x' (expected {INT})")]),
          publish("a/config/x.env", 1, []),
          publish("a/config/y.env", 1, [
              diag(0, 0, 0, 31, ERROR, "the schema ../../s.yaml is outside the workspace and was not read")])]
         + ENDED,
         files={"s.yaml": "SECRET: bool\n", "b/s.yaml": "PORT: int\n", "a/schema.yaml": "PORT: int\n"}),
    Case("the schema from the settings, then from new settings",
         [init(options={"varsmith": {"schemas": {"never.yaml": ["nowhere/**"],
                                                 "schemas/app.yaml": ["*.env", "config/**"]}}}),
          open_doc("app.env", "A=x\n"), open_doc("config/deep/x", "B=1\n", "dotenv"),
          note("workspace/didChangeConfiguration", {"settings": {"varsmith": {"schemas": {}}}}),
          note("workspace/didChangeConfiguration",
               {"settings": {"varsmith": {"schemas": {"schemas/app.yaml": "app.env"}}}})] + END,
         [init_result(),
          publish("app.env", 1, [diag(0, 2, 0, 3, ERROR, f"key 'A' has invalid value 'x' (expected {INT})")]),
          publish("config/deep/x", 1, [diag(0, 0, 0, 3, ERROR, "missing required key: A"),
                                       diag(0, 0, 0, 1, WARNING, "extra key not in schema: B")]),
          publish("app.env", 1, []), publish("config/deep/x", 1, []),
          publish("app.env", 1, [diag(0, 2, 0, 3, ERROR, f"key 'A' has invalid value 'x' (expected {INT})")]),
          publish("config/deep/x", 1, [])] + ENDED,
         files={"schemas/app.yaml": "A: int\n"}),
    Case("a comment wins over the settings",
         [init(options={"varsmith": {"schemas": {"other.yaml": "*.env"}}}),
          open_doc("a.env", "#varsmith:schema= s.yaml \nA=1\n")] + END,
         [init_result(), publish("a.env", 1, [diag(1, 0, 1, 1, WARNING, "extra key not in schema: A")])] + ENDED,
         files={"s.yaml": "", "other.yaml": "A: bool\n"}),
    Case("a schema changed in the editor, closed, and changed on disk",
         START + [open_doc("e.env", "# varsmith: schema=s.yaml\nPORT=true\n"),
                  open_doc("s.yaml", "PORT: bool\n", "yaml"),
                  change("s.yaml", "PORT: bool\nNAME: string\n", 2),
                  close("s.yaml"),
                  Sync(), Do(write("s.yaml", "PORT: bool\nX: int\n")),
                  note("workspace/didChangeWatchedFiles", {"changes": [{"uri": uri("s.yaml"), "type": 2}]}),
                  note("textDocument/didSave", {"textDocument": {"uri": uri("e.env")}})] + END,
         [init_result(),
          publish("e.env", 1, [diag(1, 5, 1, 9, ERROR, f"key 'PORT' has invalid value 'true' (expected {INT})")]),
          publish("e.env", 1, []),
          publish("e.env", 1, [diag(0, 0, 0, 25, ERROR, "missing required key: NAME")]),
          publish("e.env", 1, [diag(1, 5, 1, 9, ERROR, f"key 'PORT' has invalid value 'true' (expected {INT})")]),
          publish("e.env", 1, [diag(0, 0, 0, 25, ERROR, "missing required key: X")])] + ENDED,
         files={"s.yaml": "PORT: int\n"}),

    # Coalescing: a run of changes that all wait is checked and published
    # once, for the last version, before the next message of another kind.
    Case("a queue of changes publishes once, for the last version",
         START + [open_doc("q.env", "A=1\n"), Sync(),
                  Together([change("q.env", f"bad{n}\n", n + 2) for n in range(16)]
                           + [req(2, "textDocument/hover", at("q.env", 0, 0))]),
                  Together([change("q.env", "A=1\n", 30), open_doc("r.env", "x\n")])] + END,
         [init_result(), publish("q.env", 1, []),
          publish("q.env", 17, [diag(0, 0, 0, 5, ERROR, "invalid line format at line 1: bad15")]),
          result(2, None),
          publish("q.env", 30, []),
          publish("r.env", 1, [diag(0, 0, 0, 1, ERROR, "invalid line format at line 1: x")])] + ENDED),

    # Formatting.
    Case("formatting edits cover the lines that change, none when formatted",
         START + [open_doc("f.env", "b=2\na=1\n"), open_doc("g.env", "# top\nA=1\nc=3\nB=2\n"),
                  open_doc("ok.env", "A=1\n"), open_doc("crlf.env", "A=1\r\n"), open_doc("none.env", ""),
                  req(2, "textDocument/formatting", {"textDocument": {"uri": uri("f.env")}}),
                  req(3, "textDocument/formatting", {"textDocument": {"uri": uri("g.env")}}),
                  req(4, "textDocument/formatting", {"textDocument": {"uri": uri("ok.env")}}),
                  req(5, "textDocument/formatting", {"textDocument": {"uri": uri("crlf.env")}}),
                  req(6, "textDocument/formatting", {"textDocument": {"uri": uri("none.env")}})] + END,
         [init_result(), publish("f.env", 1, []), publish("g.env", 1, []), publish("ok.env", 1, []),
          publish("crlf.env", 1, []), publish("none.env", 1, []),
          result(2, [edit(0, 0, 2, 0, "A=1\nB=2\n")]),
          result(3, [edit(2, 0, 4, 0, "B=2\nC=3\n")]),
          result(4, []), result(5, [edit(0, 0, 1, 0, "A=1\n")]), result(6, [])] + ENDED),
    Case("formatting a document that does not parse fails and says why",
         START + [open_doc("bad.env", "A=1\noops\n"),
                  req(2, "textDocument/formatting", {"textDocument": {"uri": uri("bad.env")}}),
                  req(3, "textDocument/formatting", {"textDocument": {"uri": uri("gone.env")}}),
                  req(4, "textDocument/formatting", {"textDocument": {}})] + END,
         [init_result(), publish("bad.env", 1, [diag(1, 0, 1, 4, ERROR, "invalid line format at line 2: oops")]),
          error(2, -32803, "failed to parse env file: invalid line format at line 2: oops"),
          error(3, -32602, "the document is not open: $URI/gone.env"),
          error(4, -32602, "textDocument.uri is missing")] + ENDED),

    # Completion, hover and code actions.
    Case("completion: missing keys at the start of a line, true and false after a bool key",
         START + [open_doc("c.env", COMMENT + "\nPORT=1\n  N\nDEBUG=\n#\n"),
                  req(2, "textDocument/completion", at("c.env", 2, 3)),
                  req(3, "textDocument/completion", at("c.env", 3, 6)),
                  req(4, "textDocument/completion", at("c.env", 1, 6)),
                  req(5, "textDocument/completion", at("c.env", 4, 1)),
                  req(6, "textDocument/completion", at("c.env", 5, 0)),
                  req(7, "textDocument/completion", {"textDocument": {"uri": uri("c.env")}})] + END,
         [init_result(), publish("c.env", 1, [diag(2, 0, 2, 3, ERROR, "invalid line format at line 3:   N")]),
          result(2, [{"label": "NAME", "kind": 10, "detail": "string",
                      "textEdit": {"range": rng(2, 2, 2, 3), "newText": "NAME="}}]),
          result(3, [{"label": v, "kind": 12, "detail": "bool",
                      "textEdit": {"range": rng(3, 6, 3, 6), "newText": v}} for v in ("true", "false")]),
          result(4, []), result(5, []),
          result(6, [{"label": "NAME", "kind": 10, "detail": "string",
                      "textEdit": {"range": rng(5, 0, 5, 0), "newText": "NAME="}}]),
          error(7, -32602, "position is missing")] + ENDED,
         files={"schema.yaml": SCHEMA}),
    Case("completion holds at most 1,000 items, with isIncomplete beyond, keys typed first",
         [init(options={"varsmith": {"schemas": {"s.yaml": "*.env"}}}), note("initialized", {}),
          open_doc("one.env", "K0000=1\n"), open_doc("all.env", "\nK14"),
                  req(2, "textDocument/completion", at("one.env", 1, 0)),
                  req(3, "textDocument/completion", at("all.env", 0, 0)),
                  req(4, "textDocument/completion", at("all.env", 1, 3))] + END,
         [init_result(),
          publish("one.env", 1, [diag(0, 0, 0, 7, ERROR, f"missing required key: {k}") for k in BIG_KEYS[1:]]),
          publish("all.env", 1, [diag(1, 0, 1, 3, ERROR, "invalid line format at line 2: K14")]),
          result(2, [key_item(k, rng(1, 0, 1, 0)) for k in BIG_KEYS[1:]]),
          result(3, {"isIncomplete": True, "items": [key_item(k, rng(0, 0, 0, 0)) for k in BIG_KEYS[:1000]]}),
          result(4, {"isIncomplete": True,
                     "items": [key_item(k, rng(1, 0, 1, 3)) for k in BIG_KEYS if k.startswith("K14")]})] + ENDED,
         files={"s.yaml": "".join(f"{k}: string\n" for k in BIG_KEYS)}),
    Case("completion and hover without a schema offer nothing",
         START + [open_doc("c.env", "A=1\n"), req(2, "textDocument/completion", at("c.env", 1, 0)),
                  req(3, "textDocument/hover", at("c.env", 0, 0))] + END,
         [init_result(), publish("c.env", 1, []), result(2, []), result(3, None)] + ENDED),
    Case("hover: the key's type and whether the value fits",
         START + [open_doc("h.env", COMMENT + "\nPORT=80\nDEBUG=maybe\nX=1\n"),
                  req(2, "textDocument/hover", at("h.env", 1, 2)),
                  req(3, "textDocument/hover", at("h.env", 2, 0)),
                  req(4, "textDocument/hover", at("h.env", 3, 1)),
                  req(5, "textDocument/hover", at("h.env", 1, 6)),
                  req(6, "textDocument/hover", at("h.env", 0, 3))] + END,
         [init_result(), publish("h.env", 1, [
             diag(0, 0, 0, 30, ERROR, "missing required key: NAME"),
             diag(2, 6, 2, 11, ERROR, "key 'DEBUG' has invalid value 'maybe' (expected true or false)"),
             diag(3, 0, 3, 1, WARNING, "extra key not in schema: X")]),
          result(2, hover_text(1, 0, 1, 4, "PORT: int in the schema; the value fits")),
          result(3, hover_text(2, 0, 2, 5,
                               "DEBUG: bool in the schema; the value does not fit (expected true or false)")),
          result(4, hover_text(3, 0, 3, 1, "X is not in the schema")),
          result(5, None), result(6, None)] + ENDED,
         files={"schema.yaml": SCHEMA}),
    Case("code actions: add the missing keys, format the file",
         START + [open_doc("a.env", COMMENT + "\nb=1"),
                  open_doc("w.env", COMMENT + "\r\nDEBUG=true\r\n"),
                  req(2, "textDocument/codeAction", {"textDocument": {"uri": uri("a.env")}, "range": rng(1, 0, 1, 0),
                                                     "context": {"diagnostics": []}}),
                  req(3, "textDocument/codeAction", {"textDocument": {"uri": uri("a.env")}, "range": rng(1, 0, 1, 0),
                                                     "context": {"diagnostics": [], "only": ["source"]}}),
                  req(4, "textDocument/codeAction", {"textDocument": {"uri": uri("w.env")}, "range": rng(0, 0, 0, 0),
                                                     "context": {"diagnostics": [], "only": ["quickfix"]}})] + END,
         [init_result(),
          publish("a.env", 1, [diag(0, 0, 0, 30, ERROR, "missing required key: DEBUG"),
                               diag(0, 0, 0, 30, ERROR, "missing required key: NAME"),
                               diag(0, 0, 0, 30, ERROR, "missing required key: PORT"),
                               diag(1, 0, 1, 1, WARNING, "extra key not in schema: b")]),
          publish("w.env", 1, [diag(0, 0, 0, 30, ERROR, "missing required key: NAME"),
                               diag(0, 0, 0, 30, ERROR, "missing required key: PORT")]),
          result(2, [
              {"title": "Add the missing keys", "kind": "quickfix", "edit": {"changes": {uri("a.env"): [
                  edit(1, 3, 1, 3, "\nDEBUG=\nNAME=\nPORT=\n")]}}},
              {"title": "Format the file", "kind": "source", "edit": {"changes": {uri("a.env"): [
                  edit(1, 0, 1, 3, "B=1\n")]}}}]),
          result(3, [
              {"title": "Format the file", "kind": "source", "edit": {"changes": {uri("a.env"): [
                  edit(1, 0, 1, 3, "B=1\n")]}}}]),
          result(4, [
              {"title": "Add the missing keys", "kind": "quickfix", "edit": {"changes": {uri("w.env"): [
                  edit(2, 0, 2, 0, "NAME=\r\nPORT=\r\n")]}}}])] + ENDED,
         files={"schema.yaml": SCHEMA}),
]


def substitute(value, root_uri):
    if isinstance(value, str):
        return value.replace("$URI", root_uri)
    if isinstance(value, list):
        return [substitute(v, root_uri) for v in value]
    if isinstance(value, dict):
        return {substitute(k, root_uri): substitute(v, root_uri) for k, v in value.items()}
    return value


def setup(directory, files):
    for name, text in files.items():
        path = pathlib.Path(directory, name)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def run_case(case):
    with tempfile.TemporaryDirectory(prefix="varsmith-lsp-") as directory:
        setup(directory, case.files)
        root_uri = directory_uri(directory)
        server = Server(LSP, directory)
        syncs = 0
        for step in case.send:
            if isinstance(step, Sync):
                syncs += 1
                server.send(req(f"sync-{syncs}", "varsmith/sync"))
                server.read_until_response(f"sync-{syncs}")
            elif isinstance(step, Do):
                step.action(directory)
            elif isinstance(step, Together):
                data = b"".join(frame(substitute(m, root_uri)) for m in step.messages)
                assert len(data) <= select.PIPE_BUF, f"{len(data)} bytes in one write"
                server.send(data)
            else:
                server.send(substitute(step, root_uri))
        status, stderr = server.finish(TIMEOUT)
        received = [m for m in server.received if not str(m.get("id", "")).startswith("sync-")]
        expected = substitute(case.expect, root_uri)
        problems = []
        if received != expected:
            problems.append("messages differ:\n" + "\n".join(
                f"  {'ok ' if i < len(expected) and i < len(received) and received[i] == expected[i] else '!! '}"
                f"expected {json.dumps(expected[i]) if i < len(expected) else '(none)'}\n"
                f"     got {json.dumps(received[i]) if i < len(received) else '(none)'}"
                for i in range(max(len(expected), len(received)))))
        if status != case.status:
            problems.append(f"status {status}, expected {case.status}")
        if stderr != case.stderr:
            problems.append(f"stderr {stderr!r}, expected {case.stderr!r}")
        return "\n".join(problems)


# --- Agreement with the command line -------------------------------------------------

# (schema, env file): the diagnostics say what `check` says, in its order.
CHECK_AGREEMENT = [
    (SCHEMA, "PORT=80a\nDEBUG=yes\nEXTRA=1\n"),
    (SCHEMA, "PORT=9223372036854775808\nDEBUG=TRUE\nNAME=\nport=1\nb=1\nB=2\na=3\n"),
    ("x: int\n", "x=' 42'\nx=+7\n"),
    ("", "A=1\nB=2\n"),
    ("PORT: float\n", "A=1\n"),
    ("PORT: int\n  DEBUG: bool\n", "A=1\n"),
]

# Env files whose formatting edits, applied, give what `format` prints.
FORMAT_AGREEMENT = [
    "b=2\na=1\n",
    "  key  =  value  \r\n# note\r\n\r\nz=1",
    "# db\ndb_host=x\n# api\napi_key=y\n",
    "stra\u00dfe=1\n\u043a\u043b\u044e\u0447=2\napi_key=1\nAPI_KEY=2\n",
    "A=\"hello world\"\nB=\" x \"\n# end\n",
    "\t\n  # c  \n",
    "A=1\n",
    "K\U0001F600=1\r\nA=\u00e9\r\n",
]


def diagnostics_of(directory, text, encoding=None):
    server = Server(LSP, directory)
    root_uri = directory_uri(directory)
    server.send(substitute(init(encodings=encoding, options={"varsmith": {"schemas": {"s.yaml": "*.env"}}}),
                           root_uri))
    server.send(substitute(open_doc("e.env", text), root_uri))
    server.send(req("f", "textDocument/formatting", {"textDocument": {"uri": root_uri + "/e.env"}}))
    formatting = server.read_until_response("f")
    for m in END:
        server.send(m)
    server.finish(TIMEOUT)
    published = [m for m in server.received if m.get("method") == "textDocument/publishDiagnostics"]
    return published[0]["params"]["diagnostics"], formatting


def apply_edits(text, edits, encoding):
    """`text` with LSP edits applied; positions counted in `encoding`."""
    lines = text.encode("utf-8").split(b"\n")
    starts = [0]
    for line in lines[:-1]:
        starts.append(starts[-1] + len(line) + 1)
    data = text.encode("utf-8")

    def offset(position):
        start = starts[position["line"]]
        line = lines[position["line"]].decode("utf-8")
        prefix, units = "", 0
        for ch in line:
            if units >= position["character"]:
                break
            units += len(ch.encode(encoding)) // (2 if encoding == "utf-16-le" else 1)
            prefix += ch
        return start + len(prefix.encode("utf-8"))

    for e in sorted(edits, key=lambda e: (e["range"]["start"]["line"], e["range"]["start"]["character"]),
                    reverse=True):
        data = data[:offset(e["range"]["start"])] + e["newText"].encode("utf-8") + data[offset(e["range"]["end"]):]
    return data


def agreement():
    failures = []
    for schema, env in CHECK_AGREEMENT:
        with tempfile.TemporaryDirectory(prefix="varsmith-lsp-") as directory:
            setup(directory, {"s.yaml": schema, "e.env": env})
            diagnostics, _ = diagnostics_of(directory, env)
            check = run_tool(["check", "s.yaml", "e.env"], directory)
            # The report's lines but the verdict, or the failure line.
            lines = (check.stdout.decode().splitlines()[:-1] if check.returncode != 2
                     else check.stderr.decode().splitlines())
            expected = [line.split(": ", 1)[1] for line in lines]
            got = [d["message"] for d in diagnostics if d["severity"] != HINT]
            if got != expected:
                failures.append(f"check on {env!r}: diagnostics {got}, check says {expected}")
    for env in FORMAT_AGREEMENT:
        for encoding, codec in ((None, "utf-16-le"), (["utf-8"], "utf-8")):
            with tempfile.TemporaryDirectory(prefix="varsmith-lsp-") as directory:
                setup(directory, {"s.yaml": "", "e.env": env})
                _, formatting = diagnostics_of(directory, env, encoding)
                formatted = run_tool(["format", "e.env"], directory).stdout
                got = apply_edits(env, formatting["result"], codec)
                if got != formatted:
                    failures.append(f"format of {env!r} in {codec}: edits give {got!r}, format prints {formatted!r}")
    return failures


def main():
    failures = 0
    for case in CASES:
        if WINDOWS and case.not_on_windows:
            print(f"skip {case.name}: {case.not_on_windows}")
            continue
        problem = run_case(case)
        if problem:
            failures += 1
            print(f"FAIL {case.name}\n{problem}")
    for problem in agreement():
        failures += 1
        print(f"FAIL {problem}")
    print(f"{len(CASES)} transcripts, {len(CHECK_AGREEMENT)} check and {len(FORMAT_AGREEMENT)} format agreements; "
          f"{failures} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
