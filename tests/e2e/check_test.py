"""End-to-end cases of `varsmith check`."""

import errno
import os

from harness import Case, os_error, run

PASS = "\u2713 validation passed\n"
INT = "(expected an integer (e.g., 42, -10))"
YAML = "error: failed to parse schema YAML: "
MISSING_FILE = os_error(errno.ENOENT)
DEPTH = 100000
IS_A_DIRECTORY = os_error(errno.EISDIR)

# A schema of over 8 MB, every key typed int.
LARGE_LINES = 500000
LARGE = "".join(f"key_{i:07d}: int\n" for i in range(LARGE_LINES))
assert len(LARGE) > 8 * 1024 * 1024


def check(name, schema, env, stdout="", status=0, stderr=""):
    return Case(name, ["check", "schema.yaml", "app.env"],
                files={"schema.yaml": schema, "app.env": env},
                stdout=stdout, status=status, stderr=stderr)


def schema_error(name, schema, message, env="A=1\n"):
    return check(name, schema, env, status=2, stderr=message + "\n")


UNKNOWN_FLOAT = "error: invalid type 'float' for key 'PORT' (expected: string, int, bool)"
QUOTED_AT_END = ("found unexpected end of stream at line {} column 1, "
                 "while scanning a quoted scalar at line {} column 4")


def fifo(name):
    def setup(cwd):
        os.mkfifo(os.path.join(cwd, name))
    return setup


def order_case(size, schema, env_kind, message):
    """A failing schema with an env file that must not be opened."""
    env_files = {"app.env/x": ""} if env_kind == "directory" else {}
    return Case(f"a bad {size} schema ({message[:40]}...) with a {env_kind} as the env file",
                ["check", "schema.yaml", "app.env"], files={"schema.yaml": schema, **env_files},
                setup=fifo("app.env") if env_kind == "fifo" else None,
                stderr=message + "\n", status=2)


CASES = [
    # Report forms and exit statuses.
    check("passes", "PORT: int\nDEBUG: bool\nNAME: string\n", "PORT=80\nDEBUG=True\nNAME=\n",
          stdout=PASS),
    check("empty schema, no pairs", "", "# nothing\n\n", stdout=PASS),
    check("extra keys are warnings and still pass", "", "B=2\nA=1\n",
          stdout="warning: extra key not in schema: A\nwarning: extra key not in schema: B\n"
                 "\u2713 validation passed with 2 warning(s)\n"),
    check("one missing key fails", "PORT: int\n", "",
          stdout="error: missing required key: PORT\n\u2717 validation failed with 1 error(s)\n",
          status=1),
    check("worked example", "DEBUG: bool\nNAME: string\nPORT: int\n",
          "PORT=80a\nDEBUG=yes\nEXTRA=1\n",
          stdout="error: missing required key: NAME\n"
                 "error: key 'DEBUG' has invalid value 'yes' (expected true or false)\n"
                 f"error: key 'PORT' has invalid value '80a' {INT}\n"
                 "warning: extra key not in schema: EXTRA\n"
                 "\u2717 validation failed with 3 error(s)\n",
          status=1),
    check("failure summary counts errors only", "a: int\nb: bool\n", "a=1.0\nX=1\nY=2\n",
          stdout="error: missing required key: b\n"
                 f"error: key 'a' has invalid value '1.0' {INT}\n"
                 "warning: extra key not in schema: X\nwarning: extra key not in schema: Y\n"
                 "\u2717 validation failed with 2 error(s)\n",
          status=1),
    check("keys are case-sensitive", "port: int\n", "PORT=1\n",
          stdout="error: missing required key: port\nwarning: extra key not in schema: PORT\n"
                 "\u2717 validation failed with 1 error(s)\n",
          status=1),
    check("the last value counts, quotes are gone", "PORT: int\nN: Integer\n",
          "PORT=abc\nPORT=42\nN='-0'\n", stdout=PASS),
    check("64-bit limits", "A: int\nB: int\nC: int\nD: int\n",
          "A=9223372036854775807\nB=-9223372036854775808\nC=9223372036854775808\n"
          "D=-9223372036854775809\n",
          stdout=f"error: key 'C' has invalid value '9223372036854775808' {INT}\n"
                 f"error: key 'D' has invalid value '-9223372036854775809' {INT}\n"
                 "\u2717 validation failed with 2 error(s)\n",
          status=1),
    check("type names and values in any case, aliases, flow style",
          "{PORT: &t INT, N: *t, F: Boolean}\n", "PORT=+5\nN=0042\nF=FALSE\n", stdout=PASS),

    # Schema failures, whole lines; nothing on stdout.
    schema_error("mapping values not allowed", "PORT: int\n  DEBUG: bool\n",
                 YAML + "mapping values are not allowed in this context at line 2 column 8"),
    schema_error("a sequence as a value", "PORT:\n  - x\n",
                 YAML + "PORT: invalid type: sequence, expected a string at line 2 column 3"),
    schema_error("a nested map as a value", "A: int\nB: {c: d}\n",
                 YAML + "B: invalid type: map, expected a string at line 2 column 4"),
    schema_error("a root sequence after a comment", "# keys\n- PORT\n",
                 YAML + "invalid type: sequence, expected a map at line 2 column 1"),
    schema_error("a root word", "hello\n", YAML + 'invalid type: string "hello", expected a map'),
    schema_error("a root number", "42\n", YAML + "invalid type: integer `42`, expected a map"),
    schema_error("an unknown anchor", "A: int\nB: *nope\n",
                 YAML + "unknown anchor at line 2 column 4"),
    schema_error("a second document beats an unknown type", "PORT: float\n---\n",
                 YAML + "deserializing from YAML containing more than one document is not "
                        "supported"),
    schema_error("an unknown type", "PORT: float\n",
                 "error: invalid type 'float' for key 'PORT' (expected: string, int, bool)"),
    schema_error("an empty type name", "PORT:\n",
                 "error: invalid type '' for key 'PORT' (expected: string, int, bool)"),
    schema_error("only the smallest key's unknown type", "B: x\nA: Float\n",
                 "error: invalid type 'Float' for key 'A' (expected: string, int, bool)"),
    schema_error("a schema that is not UTF-8", b"A: \xff\n",
                 "error: failed to read schema file: stream did not contain valid UTF-8"),
    schema_error("deep nesting is a structural error, at once",
                 "a: " + "{a: " * DEPTH + "x" + "}" * DEPTH + "\n",
                 YAML + "a: invalid type: map, expected a string at line 1 column 4"),
    schema_error("a deeply nested root", "[" * DEPTH + "]" * DEPTH + "\n",
                 YAML + "invalid type: sequence, expected a map"),
    Case("a missing schema file", ["check", "nope.yaml", "app.env"], files={"app.env": "A=1\n"},
         stderr=f"error: failed to read schema file: {MISSING_FILE}\n", status=2),
    Case("a schema directory", ["check", "dir", "app.env"], files={"dir/x": "", "app.env": ""},
         stderr=f"error: failed to read schema file: {IS_A_DIRECTORY}\n", status=2),

    # The schema is loaded before the env file is opened.
    Case("a bad schema is reported even when the env file is missing",
         ["check", "schema.yaml", "nope.env"], files={"schema.yaml": "PORT: float\n"},
         stderr="error: invalid type 'float' for key 'PORT' (expected: string, int, bool)\n",
         status=2),
    check("a bad schema is reported before a bad env file", "PORT: 'int\n", "oops\n", status=2,
          stderr=YAML + "found unexpected end of stream at line 2 column 1, "
                        "while scanning a quoted scalar at line 1 column 7\n"),

    # The env file is opened only once the schema has loaded, whatever the
    # sizes: a FIFO without a writer would block the run, and a directory
    # would change the error.
    *[order_case(size, schema, env_kind, message)
      for size, schema, message in [
          ("small", "PORT: float\n", UNKNOWN_FLOAT),
          ("small", "PORT: int\nA: 'int\n", YAML + QUOTED_AT_END.format(3, 2)),
          ("large", LARGE + "PORT: float\n", UNKNOWN_FLOAT),
          ("large", LARGE + "A: 'int\n",
           YAML + QUOTED_AT_END.format(LARGE_LINES + 2, LARGE_LINES + 1)),
      ]
      for env_kind in ("fifo", "directory")],
    Case("a good schema, then a directory as the env file", ["check", "schema.yaml", "app.env"],
         files={"schema.yaml": "PORT: int\n", "app.env/x": ""},
         stderr=f"error: env file error: failed to read file: {IS_A_DIRECTORY}\n", status=2),
    Case("a good large schema, then a directory as the env file",
         ["check", "schema.yaml", "app.env"], files={"schema.yaml": LARGE, "app.env/x": ""},
         stderr=f"error: env file error: failed to read file: {IS_A_DIRECTORY}\n", status=2),
    check("a good large schema against a matching env file", LARGE,
          "".join(f"key_{i:07d}={i}\n" for i in range(LARGE_LINES)), stdout=PASS),

    # Env file failures.
    Case("a missing env file", ["check", "schema.yaml", "nope.env"],
         files={"schema.yaml": "PORT: int\n"},
         stderr=f"error: env file error: failed to read file: {MISSING_FILE}\n", status=2),
    check("a malformed env line", "PORT: int\n", "# c\n\noops\n", status=2,
          stderr="error: env file error: invalid line format at line 3: oops\n"),
    check("an env file that is not UTF-8", "PORT: int\n", b"# \xff\nPORT=1\n", status=2,
          stderr="error: env file error: failed to read file: stream did not contain valid UTF-8\n"),

    # The report is written once; a failed write ends with 101.
    Case("stdout cannot be written", ["check", "schema.yaml", "app.env"],
         files={"schema.yaml": "", "app.env": "A=1\n"}, stdout_path="/dev/full",
         stderr=f"failed printing to stdout: {os_error(errno.ENOSPC)}\n", status=101),
]

if __name__ == "__main__":
    run(CASES)
