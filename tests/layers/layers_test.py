#!/usr/bin/env python3
"""Fails when a folder of src/ includes a layer above it.

The layers, from the bottom: core (with the installed headers of
include/varsmith/), os, and the two programs cli and lsp, which stand side by
side. Each may include its own layer and those below; an include is resolved
the way the compiler would (beside the file, then src/, then include/), so a
relative path cannot hide a layer either. Usage: layers_test.py SOURCE_DIR
"""
import pathlib
import re
import sys
import tempfile

BELOW = {
    "varsmith": {"varsmith"},
    "core": {"core", "varsmith"},
    "os": {"os", "core", "varsmith"},
    "cli": {"cli", "os", "core", "varsmith"},
    "lsp": {"lsp", "os", "core", "varsmith"},
}
INCLUDE = re.compile(rb'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
SUFFIXES = {".h", ".cc", ".inc"}


def layer_of(root, path):
    """The layer of a file under `root`, or None when it is outside them."""
    try:
        parts = path.resolve().relative_to(root.resolve()).parts
    except ValueError:
        return None
    if len(parts) >= 2 and parts[0] == "include" and parts[1] == "varsmith":
        return "varsmith"
    if len(parts) >= 2 and parts[0] == "src" and parts[1] in BELOW:
        return parts[1]
    return None


def violations(root):
    """One line per include of a layer above the including file's own."""
    found = []
    files = [p for d in ("src", "include") for p in sorted((root / d).rglob("*"))
             if p.suffix in SUFFIXES and p.is_file()]
    for path in files:
        own = layer_of(root, path)
        if own is None:
            continue
        text = path.read_bytes()
        for match in INCLUDE.finditer(text):
            name = match.group(1).decode()
            for base in (path.parent, root / "src", root / "include"):
                target = base / name
                if target.is_file():
                    break
            else:
                continue  # a system or third-party header
            other = layer_of(root, target)
            if other is not None and other not in BELOW[own]:
                line = text.count(b"\n", 0, match.start()) + 1
                found.append(f"{path.relative_to(root)}:{line}: {own} includes {other}: {name}")
    return found


def self_check():
    """The check itself must see each kind of crossing in a small tree."""
    files = {
        "include/varsmith/parser.h": '#include "os/files.h"\n',
        "src/core/a.cc": '#include "varsmith/parser.h"\n#include "core/b.h"\n#include <cli/cli.h>\n',
        "src/core/b.h": '#include "../os/files.h"\n#include <string>\n',
        "src/os/files.h": '#include "core/b.h"\n#include "lsp/server.h"\n',
        "src/cli/cli.h": '#include "os/files.h"\n#  include "lsp/server.h"\n',
        "src/lsp/server.h": '#include "cli/cli.h"\n#include "local.h"\n#include <yaml.h>\n',
        "src/lsp/local.h": "",
    }
    expected = [
        "include/varsmith/parser.h:1: varsmith includes os: os/files.h",
        "src/cli/cli.h:2: cli includes lsp: lsp/server.h",
        "src/core/a.cc:3: core includes cli: cli/cli.h",
        "src/core/b.h:1: core includes os: ../os/files.h",
        "src/lsp/server.h:1: lsp includes cli: cli/cli.h",
        "src/os/files.h:2: os includes lsp: lsp/server.h",
    ]
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        got = sorted(violations(root))
    if got != expected:
        print("the check itself is wrong; expected:", *expected, "got:", *got, sep="\n  ")
        return False
    return True


def main():
    root = pathlib.Path(sys.argv[1])
    if not self_check():
        return 1
    found = violations(root)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
