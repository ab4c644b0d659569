"""The blocks of the documentation that a user copies, read from the Markdown
itself: a fenced block whose info string carries `varsmith-test=NAME` after
its language (```lua varsmith-test=neovim) is the block a test named NAME
runs as written. Renderers take the first word of the info string as the
language and ignore the rest."""

import os
import re

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

_FENCE = re.compile(r"^(?P<indent> *)(?P<fence>`{3,}|~{3,})(?P<info>[^`\n]*)$")


def blocks(path):
    """Every marked block of the file at `path` (relative to the root of the
    repository), as {name: text}; a name marked twice is an error, as a test
    could then run the other copy."""
    found = {}
    lines = open(os.path.join(ROOT, path), encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        m = _FENCE.match(lines[i])
        i += 1
        if not m:
            continue
        indent, fence = len(m["indent"]), m["fence"]
        body = []
        while i < len(lines) and not (lines[i].strip().startswith(fence[0] * len(fence))
                                      and set(lines[i].strip()) == {fence[0]}):
            body.append(lines[i][indent:] if lines[i][:indent].strip() == "" else lines[i])
            i += 1
        i += 1
        names = [w.split("=", 1)[1] for w in m["info"].split() if w.startswith("varsmith-test=")]
        for name in names:
            if name in found:
                raise SystemExit(f"{path}: the block varsmith-test={name} is marked twice")
            found[name] = "\n".join(body) + "\n"
    return found


def block(path, name):
    """The text of the block marked `varsmith-test=NAME` in `path`."""
    found = blocks(path)
    if name not in found:
        raise SystemExit(f"{path}: no block marked varsmith-test={name}")
    return found[name]


if __name__ == "__main__":
    # doc_blocks.py FILE NAME: prints the block, for tests written in shell.
    import sys

    sys.stdout.write(block(sys.argv[1], sys.argv[2]))
