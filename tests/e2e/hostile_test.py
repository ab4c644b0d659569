"""End-to-end cases of hostile input: YAML built to exhaust a parser, huge and
malformed env files, endless argument lists and paths that look like
something else. Each finishes quickly within bounded memory, and nothing in
any input is run, expanded or taken for a path. Large inputs are written by
the cases themselves when they run."""

import os

from harness import Case, run

MEMORY = 512 * 1024 * 1024  # far above what the largest case needs
DEPTH = 100000
PASS = "\u2713 validation passed\n"
YAML = "error: failed to parse schema YAML: "
PARSE = "error: failed to parse env file: "
NOT_UTF8 = PARSE + "failed to read file: stream did not contain valid UTF-8\n"
BIG_LINE = 100 * 1000 * 1000


def hostile(name, args, **kw):
    kw.setdefault("memory_limit", MEMORY)
    return Case(name, args, **kw)


def writes(**files):
    """Writes the files when the case runs, each from a function of no
    arguments that returns its bytes, so that nothing large exists before."""
    def setup(cwd):
        for file_name, make in files.items():
            with open(os.path.join(cwd, file_name), "wb") as f:
                f.write(make())
    return setup


def text(s):
    return lambda: s.encode()


def schema_case(name, make_schema, stderr="", stdout="", status=2, make_env=text("")):
    return hostile(name, ["check", "s.yaml", "a.env"], setup=writes(**{"s.yaml": make_schema,
                                                                      "a.env": make_env}),
                   stdout=stdout, stderr=stderr, status=status)


def billion_laughs():
    lines = ["a: &l0 int"]
    for level in range(1, 10):
        lines.append(f"l{level}: &l{level} [" + ", ".join([f"*l{level - 1}"] * 10) + "]")
    return ("\n".join(lines) + "\n").encode()


def many_anchors():
    return "".join(f"k{i}: &a{i} int\nm{i}: *a{i}\n" for i in range(DEPTH)).encode()


def redefined_anchor():
    # The type alternates, so an alias that took any but the nearer definition fails.
    return "".join(f"k{i}: &t {'int' if i % 2 else 'bool'}\nm{i}: *t\n"
                   for i in range(DEPTH)).encode()


def redefined_env():
    return "".join(f"k{i}={1 if i % 2 else 'true'}\nm{i}={1 if i % 2 else 'true'}\n"
                   for i in range(DEPTH)).encode()


def anchored_env():
    return "".join(f"k{i}=1\nm{i}=1\n" for i in range(DEPTH)).encode()


LONG_NAME = "n" * 1000000
MILLION = 1000000


def million_schema():
    return "".join(f"K{i:07}: int\n" for i in range(MILLION)).encode()


def million_env():
    return "".join(f"K{i:07}={i}\n" for i in range(MILLION)).encode()


def big_line():
    return b"a = " + b"x" * BIG_LINE


def big_line_formatted(cwd):
    with open(os.path.join(cwd, "a.env"), "rb") as f:
        content = f.read()
    if content != b"A=" + b"x" * BIG_LINE + b"\n":
        return f"a.env holds {len(content)} bytes beginning {content[:20]!r}"
    return None


# Malformed UTF-8, one of each kind, and the valid sequences at the edges of
# the ranges that the malformed ones fall just outside.
INVALID_UTF8 = {
    "overlong two bytes": b"\xc0\x80",
    "overlong two bytes, highest": b"\xc1\xbf",
    "overlong three bytes": b"\xe0\x80\xaf",
    "overlong four bytes": b"\xf0\x80\x80\xaf",
    "high surrogate": b"\xed\xa0\x80",
    "low surrogate": b"\xed\xbf\xbf",
    "above U+10FFFF": b"\xf4\x90\x80\x80",
    "lead byte F5": b"\xf5\x80\x80\x80",
    "byte FF": b"\xff",
    "lone continuation byte": b"\x80",
    "truncated three bytes": b"\xe2\x82",
    "truncated four bytes": b"\xf0\x9f\x98",
}
VALID_UTF8 = {
    "U+0080": b"\xc2\x80",
    "U+07FF": b"\xdf\xbf",
    "U+0800": b"\xe0\xa0\x80",
    "U+D7FF": b"\xed\x9f\xbf",
    "U+E000": b"\xee\x80\x80",
    "U+FFFF": b"\xef\xbf\xbf",
    "U+10000": b"\xf0\x90\x80\x80",
    "U+10FFFF": b"\xf4\x8f\xbf\xbf",
}
# Where a byte sequence can stand in an env file; X marks the spot.
POSITIONS = {
    "at the start": b"Xa=1\n",
    "in a key": b"a=1\nkX=1\n",
    "in a value": b"k=vX\n",
    "in a quoted value": b'k="X"\n',
    "in a comment": b"# X\nk=1\n",
    "after a carriage return": b"k=1\rX\n",
    "at the very end": b"k=1\nX",
}


def utf8_cases():
    cases = []
    for kind, sequence in INVALID_UTF8.items():
        for where, template in POSITIONS.items():
            content = template.replace(b"X", sequence)
            cases.append(hostile(f"invalid UTF-8, {kind}, {where}", ["format", "a.env"],
                                 files={"a.env": content}, stderr=NOT_UTF8, status=2,
                                 after={"a.env": content}))
        cases.append(hostile(f"invalid UTF-8 in a schema, {kind}", ["check", "s.yaml", "a.env"],
                             files={"s.yaml": b"A: int\n# " + sequence + b"\n", "a.env": ""},
                             stderr="error: failed to read schema file: "
                                    "stream did not contain valid UTF-8\n", status=2))
    for kind, sequence in VALID_UTF8.items():
        cases.append(hostile(f"valid UTF-8 at the edge, {kind}", ["format", "a.env"],
                             files={"a.env": b"k=" + sequence + b"\n# " + sequence},
                             stdout=b"K=" + sequence + b"\n# " + sequence + b"\n"))
    return cases


def odd_names(*names):
    """Creates files whose names are bytes, which need not be UTF-8."""
    def setup(cwd):
        for name, content in names:
            with open(os.path.join(os.fsencode(cwd), name), "wb") as f:
                f.write(content)
    return setup


def holds(name, content):
    def check(cwd):
        path = os.path.join(os.fsencode(cwd), name)
        with open(path, "rb") as f:
            actual = f.read()
        if actual != content:
            return f"{name!r} holds {actual!r}"
        names = sorted(os.listdir(os.fsencode(cwd)))
        return None if names == [name] else f"directory holds {names}"
    return check


def nothing_run(cwd):
    return "a command was run" if os.path.exists(os.path.join(cwd, "pwned")) else None


WORDS = [f"w{i}" for i in range(10000)]
ODD = b"-a b\n\xff\xfe.env"
ODD_ON_WINDOWS = "a Windows file name cannot hold a newline, nor bytes that are not UTF-8"
SHELLISH = ["$HOME", "`touch pwned`", "*", "a;touch pwned", "$(touch pwned)", "~"]
UNUSED = "\n\nFor more information, try '--help'.\n"

CASES = [
    # YAML that would take a recursive or expanding reader down. Only the
    # root and its keys and values are read, so each fails at its first node.
    schema_case("block sequences nested 100000 deep at the root",
                text("- " * DEPTH + "x\n"), YAML + "invalid type: sequence, expected a map\n"),
    schema_case("a key nested 100000 deep", text("A: int\n? " + "[" * DEPTH + "]" * DEPTH + "\n"),
                YAML + "invalid type: sequence, expected a string at line 2 column 3\n"),
    schema_case("a value never closed after 100000 levels", text("A: int\nB: " + "[" * DEPTH),
                YAML + "B: invalid type: sequence, expected a string at line 2 column 4\n"),
    schema_case("a second document nested 100000 deep",
                text("A: int\n---\n" + "{a: " * DEPTH + "x" + "}" * DEPTH + "\n"),
                YAML + "deserializing from YAML containing more than one document is not "
                       "supported\n"),
    schema_case("block mappings indented 3000 deep",
                text("".join(" " * i + f"k{i}:\n" for i in range(3000)) + " " * 3000 + "x\n"),
                YAML + "k0: invalid type: map, expected a string at line 2 column 2\n"),
    schema_case("an alias chain of a billion leaves", billion_laughs,
                YAML + "l1: invalid type: sequence, expected a string at line 2 column 5\n"),
    schema_case("a mapping holding an alias of itself", text("&r {a: *r}\n"),
                YAML + "a: invalid type: map, expected a string\n"),
    schema_case("100000 anchors, each used once", many_anchors, stdout=PASS, status=0,
                make_env=anchored_env),
    schema_case("one anchor redefined 100000 times: every alias takes the nearer",
                redefined_anchor, stdout=PASS, status=0, make_env=redefined_env),
    schema_case("an anchor name of a million characters",
                text(f"a: &{LONG_NAME} int\nb: *{LONG_NAME}\n"), stdout=PASS, status=0,
                make_env=text("a=1\nb=2\n")),
    schema_case("a schema with a million keys", million_schema, stdout=PASS, status=0,
                make_env=million_env),

    # Env files: NUL bytes are characters like any other; bad UTF-8 fails the
    # whole file wherever it stands; a line may be as long as memory allows.
    hostile("an env file of NUL bytes", ["format", "a.env"],
            setup=writes(**{"a.env": lambda: b"\0" * MILLION}),
            stderr=PARSE.encode() + b"invalid line format at line 1: " + b"\0" * MILLION + b"\n",
            status=2),
    hostile("NUL bytes as key and value", ["format", "a.env"], files={"a.env": b"\0 = \0\0\n"},
            stdout=b"\0=\0\0\n"),
    hostile("a single 100 MB line, rewritten in place", ["format", "--in-place", "a.env"],
            setup=writes(**{"a.env": big_line}), stdout="Formatted: a.env\n",
            check=big_line_formatted),
    hostile("a single 100 MB line against itself", ["diff", "a.env", "a.env"],
            setup=writes(**{"a.env": big_line}), stdout="Files are identical\n"),
    *utf8_cases(),

    # Argument lists of thousands of words end at the first word that does not fit.
    hostile("ten thousand surplus words", ["diff", "a.env", "b.env", *WORDS], status=2,
            stderr="error: unexpected argument 'w0' found\n\n"
                   "Usage: varsmith diff [OPTIONS] <FILE1> <FILE2>" + UNUSED),
    hostile("ten thousand words after the separator", ["diff", "--", *WORDS], status=2,
            stderr="error: unexpected argument 'w2' found\n\n"
                   "Usage: varsmith diff [OPTIONS] <FILE1> <FILE2>" + UNUSED),
    hostile("a flag ten thousand times", ["format", *["--in-place"] * 10000, "a.env"], status=2,
            stderr="error: the argument '--in-place' cannot be used multiple times\n\n"
                   "Usage: varsmith format [OPTIONS] <FILE>" + UNUSED),
    hostile("ten thousand unknown flags before a subcommand",
            [*[f"--x{i}" for i in range(10000)], "format"], status=2,
            stderr="error: unexpected argument '--x0' found\n\nUsage: varsmith <COMMAND>" + UNUSED),
    hostile("help for ten thousand names", ["help", "format", *WORDS], status=2,
            stderr="error: unrecognized subcommand 'w0'\n\n"
                   "Usage: varsmith format [OPTIONS] <FILE>" + UNUSED),

    # Paths are opened as given: never split, expanded, globbed or read as options.
    hostile("paths with spaces, newlines, bad UTF-8 and a leading dash",
            ["check", "--", b"-s y\n\xff.yaml", ODD],
            setup=odd_names((b"-s y\n\xff.yaml", b"A: int\n"), (ODD, b"A=1\n")), stdout=PASS,
            not_on_windows=ODD_ON_WINDOWS),
    hostile("such a path rewritten in place", ["format", "--in-place", "--", ODD],
            setup=odd_names((ODD, b"b=1\na=2\n")), stdout="Formatted: -a b\n\ufffd\ufffd.env\n",
            check=holds(ODD, b"A=2\nB=1\n"), not_on_windows=ODD_ON_WINDOWS),
    hostile("a file called - is a file, not stdin", ["format", "--", "-"],
            files={"-": "b=1\n"}, stdin=b"z=1\n", stdout="B=1\n"),
    hostile("a file called -- after the separator", ["diff", "--", "--", "-"],
            files={"--": "A=1\n", "-": "A=2\n"},
            stdout="~ A: 1 \u2192 2\n\n1 difference(s) found\n"),
    hostile("shell words in paths are plain names", ["diff", "--", *SHELLISH[:2]],
            files={name: f"K={name}\n" for name in SHELLISH},
            stdout="~ K: $HOME \u2192 `touch pwned`\n\n1 difference(s) found\n",
            check=nothing_run),
    hostile("shell words in paths under format", ["format", "--in-place", "*"],
            files={name: "b=1\na=2\n" for name in SHELLISH[2:]}, stdout="Formatted: *\n",
            after={"*": "A=2\nB=1\n", "a;touch pwned": "b=1\na=2\n"}, check=nothing_run,
            not_on_windows="a Windows file name cannot hold '*'"),

    # Content is data: no expansion, no command, no escape, no YAML tag acts.
    hostile("values are never expanded or run", ["format", "a.env"],
            files={"a.env": "c=$(touch pwned)\nb=${HOME}\na=`touch pwned`\nd=%s%n\\n\ne=~\n"},
            env={"HOME": "/expanded"},
            stdout="A=`touch pwned`\nB=${HOME}\nC=$(touch pwned)\nD=%s%n\\n\nE=~\n",
            check=nothing_run),
    schema_case("a YAML tag that names a command is only a tag",
                text("A: !!python/object/apply:os.system ['touch pwned']\n"),
                YAML + "A: invalid type: sequence, expected a string at line 1 column 4\n"),
    schema_case("a local tag on a type name is ignored", text("A: !shell int\n"), stdout=PASS,
                status=0, make_env=text("A=1\n")),
]

if __name__ == "__main__":
    run(CASES)
