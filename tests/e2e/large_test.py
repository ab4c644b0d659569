"""Large files: each case here runs on files of several megabytes and
compares the whole output with a plain reference written below; the same
content through a pipe, read until end of file rather than in one read of a
known size, must give the same bytes."""

import random

from harness import Case, run

LINES = 150_000  # about 6 MB a file

WORDS = ["api", "DB", "cache", "Port", "HOST", "token", "x", "redis", "queue", "zone", "é", "ß"]


def make_key(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(1, 4))]
    # Long keys that share their first bytes, and keys that differ only past them.
    if rng.random() < 0.1:
        words.insert(0, "SHARED_PREFIX_LONGER_THAN_ANY_RECORD")
    return "_".join(words) + "_" + str(rng.randint(0, LINES // 3))


def make_value(rng):
    value = rng.choice(["1", "-42", "true", "FALSE", "yes", "99999999999999999999", "a b", ""])
    value = rng.choice([value, value + "x", '"%s"' % value, "'%s'" % value, " %s " % value])
    return value


def make_env(seed):
    """Lines of an env file (no line feeds) with comments and blank lines
    before, between and after the pairs, repeated keys, CRLF endings and
    spaces around the equals sign."""
    rng = random.Random(seed)
    lines = ["# header", ""]
    keys = []
    for _ in range(LINES):
        roll = rng.random()
        if roll < 0.05:
            lines.append(rng.choice(["# note", "   ", "\t# indented note", ""]))
            continue
        key = rng.choice(keys) if keys and roll < 0.10 else make_key(rng)
        keys.append(key)
        eq = rng.choice(["=", " = ", "\t="])
        end = "\r" if rng.random() < 0.02 else ""
        lines.append(key + eq + make_value(rng) + end)
    lines += ["", "# trailer"]
    return lines


def text_of(lines):
    return "\n".join(lines) + "\n"


def trim(text):
    return text.strip(" \t\r\x0b\x0c")  # the values here hold no other white space


def strip_quotes(value):
    if len(value) >= 2 and value[0] in "\"'" and value[-1] == value[0]:
        return value[1:-1]
    return value


def pairs_of(lines):
    """(key, value) for each pair line, in file order."""
    out = []
    for line in lines:
        line = line[:-1] if line.endswith("\r") else line
        if not trim(line) or trim(line).startswith("#"):
            continue
        key, _, value = line.partition("=")
        out.append((trim(key), strip_quotes(trim(value))))
    return out


def utf8_key(key):
    return key.encode("utf-8")


def reference_format(lines):
    lines = [line[:-1] if line.endswith("\r") else line for line in lines]
    is_pair = [bool(trim(line)) and not trim(line).startswith("#") for line in lines]
    first = is_pair.index(True)
    last = len(lines) - 1 - is_pair[::-1].index(True)
    written = lambda line: line if trim(line) else ""
    groups, above = [], []
    for i in range(first, last + 1):
        if not is_pair[i]:
            above.append(written(lines[i]))
            continue
        key, _, value = lines[i].partition("=")
        key = trim(key).upper()
        groups.append((utf8_key(key), above + [key + "=" + trim(strip_quotes(trim(value)))]))
        above = []
    groups.sort(key=lambda group: group[0])  # stable: equal keys keep their order
    out = [written(line) for line in lines[:first]]
    for _, group in groups:
        out += group
    out += [written(line) for line in lines[last + 1:]]
    return "\n".join(out) + "\n"


def reference_diff(first, second):
    a, b = dict(pairs_of(first)), dict(pairs_of(second))
    out = []
    for key in sorted(set(a) | set(b), key=utf8_key):
        if key not in b:
            out.append("- %s=%s" % (key, a[key]))
        elif key not in a:
            out.append("+ %s=%s" % (key, b[key]))
        elif a[key] != b[key]:
            out.append("~ %s: %s \u2192 %s" % (key, a[key], b[key]))
    if not out:
        return "Files are identical\n"
    return "\n".join(out) + "\n\n%d difference(s) found\n" % len(out)


def fits(kind, value):
    if kind == "int":
        digits = value[1:] if value[:1] in "+-" else value
        return digits.isascii() and digits.isdigit() and -(2**63) <= int(value) < 2**63
    if kind == "bool":
        return value.lower() in ("true", "false")
    return True


DESCRIPTION = {"string": "any string", "int": "an integer (e.g., 42, -10)", "bool": "true or false"}


def make_schema(env_lines, seed):
    """Most of the env file's keys with mixed types, and keys it lacks."""
    rng = random.Random(seed)
    keys = sorted(set(key for key, _ in pairs_of(env_lines)))
    rng.shuffle(keys)
    schema = {key: rng.choice(["string", "int", "bool"]) for key in keys[: len(keys) * 9 // 10]}
    for i in range(1000):
        schema["MISSING_%d" % i] = "string"
    return schema


def schema_text(schema):
    return "".join('"%s": %s\n' % (key, kind) for key, kind in schema.items())


def reference_check(schema, env_lines):
    env = dict(pairs_of(env_lines))
    missing = [key for key in schema if key not in env]
    invalid = [key for key in schema if key in env and not fits(schema[key], env[key])]
    extra = [key for key in env if key not in schema]
    out = ["error: missing required key: %s" % key for key in sorted(missing, key=utf8_key)]
    out += ["error: key '%s' has invalid value '%s' (expected %s)"
            % (key, env[key], DESCRIPTION[schema[key]]) for key in sorted(invalid, key=utf8_key)]
    out += ["warning: extra key not in schema: %s" % key for key in sorted(extra, key=utf8_key)]
    errors = len(missing) + len(invalid)
    if errors:
        out.append("\u2717 validation failed with %d error(s)" % errors)
    elif extra:
        out.append("\u2713 validation passed with %d warning(s)" % len(extra))
    else:
        out.append("\u2713 validation passed")
    return "\n".join(out) + "\n", 1 if errors else 0


def styled_schema_text(schema, seed):
    """The schema in every style of key, with comments after the entries and
    between them, over 8 MB."""
    rng = random.Random(seed)
    forms = ['"%s": %s', "'%s': %s", "%s: %s", '%s : "%s"', "? %s\n: %s"]
    lines = []
    for key, kind in schema.items():
        if rng.random() < 0.02:
            lines.append(rng.choice(["", "# a section", "  # an indented comment"]))
        lines.append(rng.choice(forms) % (key, kind) + "   # the type that the value of this key must have")
    return "\n".join(lines) + "\n"


def insert_line(text, at, line):
    lines = text.split("\n")
    return "\n".join(lines[:at] + [line] + lines[at:])


first = make_env(1)
# The second file: the first with about a tenth of its lines changed or dropped.
rng = random.Random(2)
second = [line for line in first if rng.random() > 0.05]
second = [line + "_changed" if "=" in line and rng.random() < 0.05 else line for line in second]
second += ["ONLY_IN_SECOND_%d=1" % i for i in range(15000)]  # a long report
A, B = text_of(first), text_of(second)
schema = make_schema(first, 3)
check_out, check_status = reference_check(schema, first)
formatted = reference_format(first)
styled = styled_schema_text(schema, 4)
assert len(styled.encode()) > 8 << 20
# The first key's type anchored, and every fiftieth key of the second half an
# alias of it: the aliases are resolved across the whole file.
keys = list(schema)
anchored = dict(schema)
anchored_lines = ['"%s": &kind int' % keys[0]]
anchored[keys[0]] = "int"
for i, key in enumerate(keys[1:], 1):
    if i > len(keys) // 2 and i % 50 == 0:
        anchored[key] = "int"
        anchored_lines.append('"%s": *kind' % key)
    else:
        anchored_lines.append('"%s": %s   # the type its value must have' % (key, schema[key]))
anchored_text = "\n".join(anchored_lines) + "\n"
anchored_out, anchored_status = reference_check(anchored, first)
styled_lines = styled.count("\n")

STDIN_PATH = "/dev/stdin is a POSIX name: Windows has no path for standard input"

CASES = [
    Case("format a large file", ["format", "a.env"], files={"a.env": A}, stdout=formatted),
    Case("format a large file through a pipe", ["format", "/dev/stdin"], stdin=A.encode(),
         not_on_windows=STDIN_PATH,
         stdout=formatted),
    Case("format a large file in place", ["format", "--in-place", "a.env"], files={"a.env": A},
         stdout="Formatted: a.env\n", after={"a.env": formatted}),
    Case("a bad line far into a large file, numbered from the top", ["format", "a.env"],
         files={"a.env": A + A + "no equals sign\n" + A}, status=2,
         stderr="error: failed to parse env file: invalid line format at line %d: "
                "no equals sign\n" % (2 * len(first) + 1)),
    Case("the first of two bad lines of a large file", ["format", "a.env"],
         files={"a.env": "first bad\n" + A + "second bad\n" + A}, status=2,
         stderr="error: failed to parse env file: invalid line format at line 1: first bad\n"),
    Case("invalid UTF-8 far into a large file", ["format", "a.env"],
         files={"a.env": A.encode() + b"K=\xff\n" + A.encode()}, status=2,
         stderr="error: failed to parse env file: failed to read file: "
                "stream did not contain valid UTF-8\n"),
    Case("diff two large files", ["diff", "a.env", "b.env"], files={"a.env": A, "b.env": B},
         stdout=reference_diff(first, second)),
    Case("diff a large file through a pipe", ["diff", "/dev/stdin", "b.env"], stdin=A.encode(),
         not_on_windows=STDIN_PATH,
         files={"b.env": B}, stdout=reference_diff(first, second)),
    Case("diff a large file with itself", ["diff", "a.env", "a.env"], files={"a.env": A},
         stdout="Files are identical\n"),
    Case("a bad line far into the second of two large files", ["diff", "a.env", "b.env"],
         files={"a.env": A, "b.env": B + "no equals sign\n"}, status=2,
         stderr="error: failed to parse env file: invalid line format at line %d: "
                "no equals sign\n" % (len(second) + 1)),
    Case("check a large file", ["check", "s.yaml", "a.env"],
         files={"s.yaml": schema_text(schema), "a.env": A},
         stdout=check_out, status=check_status),
    Case("check a large file through a pipe", ["check", "s.yaml", "/dev/stdin"], stdin=A.encode(),
         not_on_windows=STDIN_PATH,
         files={"s.yaml": schema_text(schema)}, stdout=check_out, status=check_status),
    Case("check against a large schema of every style", ["check", "s.yaml", "a.env"],
         files={"s.yaml": styled, "a.env": A}, stdout=check_out, status=check_status),
    Case("a large schema whose later keys are aliases of its first", ["check", "s.yaml", "a.env"],
         files={"s.yaml": anchored_text, "a.env": A}, stdout=anchored_out,
         status=anchored_status),
    Case("a syntax error late in a large schema, located in the whole file",
         ["check", "s.yaml", "a.env"],
         files={"s.yaml": insert_line(styled, styled_lines * 9 // 10, "@x"), "a.env": A},
         status=2,
         stderr="error: failed to parse schema YAML: found character that cannot start any "
                "token at line %d column 1, while scanning for the next token\n"
                % (styled_lines * 9 // 10 + 1)),
    Case("a second document late in a large schema", ["check", "s.yaml", "a.env"],
         files={"s.yaml": insert_line(styled, styled_lines * 9 // 10, "---"), "a.env": A},
         status=2,
         stderr="error: failed to parse schema YAML: deserializing from YAML containing more "
                "than one document is not supported\n"),
    Case("a bad schema wins over a large env file", ["check", "s.yaml", "a.env"],
         files={"s.yaml": "A: [1]\n", "a.env": A + "broken\n"}, status=2,
         stderr="error: failed to parse schema YAML: A: invalid type: sequence, "
                "expected a string at line 1 column 4\n"),
]

if __name__ == "__main__":
    run(CASES)
