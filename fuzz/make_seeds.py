#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets from the fixtures of the
end-to-end tests and the examples: every env file, schema, pair of diffed
files and argument list, one file per seed named after its hash.

Usage: make_seeds.py SOURCE_DIR OUTPUT_DIR
"""

import glob
import hashlib
import importlib
import json
import os
import sys

# Larger fixtures test sizes, not shapes; as seeds they would only slow the
# fuzzers down.
MAX_SEED = 16 * 1024
MODULES = ["check_test", "cli_test", "diff_test", "format_test", "streams_test", "faults_test",
           "hostile_test"]


def as_bytes(value):
    return value.encode("utf-8", "surrogateescape") if isinstance(value, str) else value


def frame(message):
    body = json.dumps(message).encode("utf-8")
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def lsp_session(env_text):
    """Framed messages of a short editor session on one env file."""
    uri = "file:///work/.env"
    text = env_text.decode("utf-8", "replace")
    position = {"line": 0, "character": 0}
    return b"".join(frame(m) for m in [
        {"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"capabilities": {}}},
        {"jsonrpc": "2.0", "method": "initialized", "params": {}},
        {"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": {
            "uri": uri, "languageId": "dotenv", "version": 1, "text": text}}},
        {"jsonrpc": "2.0", "id": 2, "method": "textDocument/formatting",
         "params": {"textDocument": {"uri": uri}, "options": {"tabSize": 2, "insertSpaces": True}}},
        {"jsonrpc": "2.0", "id": 3, "method": "textDocument/completion",
         "params": {"textDocument": {"uri": uri}, "position": position}},
        {"jsonrpc": "2.0", "id": 4, "method": "textDocument/hover",
         "params": {"textDocument": {"uri": uri}, "position": position}},
        {"jsonrpc": "2.0", "id": 5, "method": "shutdown"},
        {"jsonrpc": "2.0", "method": "exit"},
    ])


def main(source, output):
    sys.path.insert(0, os.path.join(source, "tests", "e2e"))
    seeds = {name: set() for name in
             ("env_parser", "schema_loader", "cli_parser", "format_entries", "compute_diff", "lsp")}

    def env(content):
        seeds["env_parser"].add(content)
        seeds["format_entries"].add(content)

    for name in MODULES:
        if not os.path.exists(os.path.join(source, "tests", "e2e", name + ".py")):
            continue
        for case in importlib.import_module(name).CASES:
            args = [as_bytes(a) for a in case.args]
            seeds["cli_parser"].add(b"\0".join([b"varsmith"] + args))
            files = {n: as_bytes(c) for n, c in case.files.items()}
            for file_name, content in files.items():
                if file_name.endswith((".yaml", ".yml")):
                    seeds["schema_loader"].add(content)
                else:
                    env(content)
            if args[:1] == [b"diff"]:
                paths = [a.decode("utf-8", "surrogateescape") for a in args[1:]
                         if a.decode("utf-8", "surrogateescape") in files]
                if len(paths) == 2:
                    seeds["compute_diff"].add(files[paths[0]] + b"\0" + files[paths[1]])

    for path in sorted(glob.glob(os.path.join(source, "examples", "*"))):
        with open(path, "rb") as f:
            content = f.read()
        if path.endswith(".yaml"):
            seeds["schema_loader"].add(content)
        else:
            env(content)
            seeds["compute_diff"].update(content + b"\0" + other for other in seeds["env_parser"])

    # The language server: a whole session on each example env file.
    for content in sorted(c for c in seeds["env_parser"] if len(c) < 512):
        seeds["lsp"].add(lsp_session(content))

    for target, contents in seeds.items():
        directory = os.path.join(output, target)
        os.makedirs(directory, exist_ok=True)
        for content in contents:
            if len(content) > MAX_SEED:
                continue
            name = hashlib.sha1(content).hexdigest()
            with open(os.path.join(directory, name), "wb") as f:
                f.write(content)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
