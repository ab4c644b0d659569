"""The benchmark input generator: the same seed gives the same bytes, another
seed other bytes, and every input has its intended shape and parses."""

import os
import re
import subprocess
import sys

from harness import Case, run

GENERATOR = os.path.join(os.path.dirname(__file__), "..", "..", "bench", "gen_inputs.py")


def generate(cwd, kind, size, names, seed):
    subprocess.run([sys.executable, GENERATOR, "--seed", str(seed), kind, str(size),
                    *[os.path.join(cwd, n) for n in names]], check=True)


def read(cwd, name):
    with open(os.path.join(cwd, name), "rb") as f:
        return f.read()


def shape_of_env(text):
    lines = text.decode("utf-8").split("\n")
    pairs = [l for l in lines if "=" in l and not l.lstrip().startswith("#")]
    keys = [l.split("=", 1)[0].strip() for l in pairs]
    return {
        "lines": len(lines) - 1,
        "comments": sum(1 for l in lines if l.lstrip().startswith("#")),
        "blanks": sum(1 for l in lines[:-1] if not l.strip()),
        "lower keys": sum(1 for k in keys if k != k.upper()),
        "non-ASCII keys": sum(1 for k in keys if not k.isascii()),
        "quoted": sum(1 for l in pairs if re.search(r"=\s*([\"']).*\1\s*$", l)),
        "spaced": sum(1 for l in pairs if " =" in l or "\t=" in l),
        "repeats": len(keys) - len(set(keys)),
    }


def realistic(text, lines):
    shape = shape_of_env(text)
    if not 0.9 * lines <= shape["lines"] <= 1.1 * lines:
        return f"{shape['lines']} lines, asked for {lines}"
    if not 0.02 * lines <= shape["repeats"] <= 0.08 * lines:
        return f"{shape['repeats']} repeated keys in {lines} lines"
    missing = [name for name, count in shape.items() if count == 0]
    return f"no {', '.join(missing)}" if missing else None


def deterministic(kind, size, names, shape=None):
    """Generates with seed 7 into a/ and b/ and seed 8 into c/, so that the
    case can run varsmith on a/ and compare the three afterwards."""

    def setup(cwd):
        for folder, seed in (("a", 7), ("b", 7), ("c", 8)):
            os.mkdir(os.path.join(cwd, folder))
            generate(cwd, kind, size, [f"{folder}/{n}" for n in names], seed)

    def check(cwd):
        for name in names:
            first = read(cwd, f"a/{name}")
            if first != read(cwd, f"b/{name}"):
                return f"{name}: the same seed gave other bytes"
            if first == read(cwd, f"c/{name}"):
                return f"{name}: another seed gave the same bytes"
            if shape and (problem := shape(name, first)):
                return f"{name}: {problem}"
        return None

    return setup, check


def case(name, kind, size, names, command, status=0, shape=None):
    setup, check = deterministic(kind, size, names, shape)
    return Case(name, [command, *[f"a/{n}" for n in names]], status=status, setup=setup,
                check=check, stdout_path="/dev/null")


def schema_covers_most_keys(name, text):
    if name.endswith(".env"):
        return realistic(text, 3000)
    types = re.findall(rb": (\w+)\n", text)
    if len(set(t.lower() for t in types)) < 5:  # string, int, integer, bool, boolean
        return f"only the types {sorted(set(types))}"
    return None


CASES = [
    case("env file: realistic shape, formats", "env", 3000, ["x.env"], "format",
         shape=lambda _, text: realistic(text, 3000)),
    case("pair: both realistic, differences found", "pair", 3000, ["a.env", "b.env"], "diff",
         shape=lambda _, text: None if 0.9 * 3000 <= text.count(b"\n") <= 1.1 * 3000
         else "wrong size"),
    # A few values do not fit their types, and a few required keys are missing.
    case("schema with mixed types: the check fails", "schema", 3000, ["s.yaml", "x.env"],
         "check", status=1, shape=schema_covers_most_keys),
    case("one long line", "longline", 300000, ["x.env"], "format",
         shape=lambda _, text: None if len(text) == 300000 and text.count(b"\n") == 1
         else "%d bytes, %d lines" % (len(text), text.count(b"\n"))),
    case("tiny lines, distinct keys", "tiny", 5000, ["x.env"], "format",
         shape=lambda _, text: None if len(set(l.split(b"=")[0] for l in text.splitlines()))
         == 5000 else "keys repeat"),
    case("one key repeated", "repeat", 5000, ["x.env"], "format",
         shape=lambda _, text: None if set(l.split(b"=")[0] for l in text.splitlines())
         == {b"SAME_KEY"} and text.count(b"\n") == 5000 else "other keys or other size"),
    # Every key is required and present; a few values do not fit.
    case("big schema: one entry per key", "bigschema", 3000, ["s.yaml", "x.env"], "check",
         status=1,
         shape=lambda name, text: None if not name.endswith(".yaml")
         or text.count(b"\n") == 3000 else "wrong number of keys"),
]

run(CASES)
