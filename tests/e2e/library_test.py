"""The installed library in a caller's program under the caller's locale:
the build is installed into a scratch prefix, the program of
tests/install/library is built against it through the CMake package, with
the build's own compiler and flags, and run under a locale whose decimal
point is a comma (Debian's locales-all) and under "C". Every text the
library hands back is the same bytes in both.

The program's buffered standard streams are no part of the library: the
installed archive holds none of their symbols, so nothing a caller writes
can wait in a buffer of the library's. Every output of the library is a
returned text, printed here by the caller itself."""

import os
import subprocess
import sys
import tempfile

from harness import WINDOWS, runner

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "install", "library")

EXPECTED = """\
locale decimal point: {point}
== schemas
failed to parse schema YAML: invalid type: floating point `1.5`, expected a map
failed to parse schema YAML: invalid type: floating point `-0.0025`, expected a map
failed to parse schema YAML: invalid type: floating point `inf`, expected a map
failed to parse schema YAML: invalid type: integer `31`, expected a map
invalid type '1.5' for key 'A' (expected: string, int, bool)
invalid type '1.5' for key 'RATE' (expected: string, int, bool)
loaded 2 keys
== check
error: missing required key: NAME
error: key 'DEBUG' has invalid value 'yes' (expected true or false)
error: key 'PORT' has invalid value '1.5' (expected an integer (e.g., 42, -10))
warning: extra key not in schema: EXTRA
\u2717 validation failed with 3 error(s)
== check passing
\u2713 validation passed
== diff
~ DEBUG: yes \u2192 true
- EXTRA=1,5
+ NAME=demo
~ PORT: 1.5 \u2192 8080

4 difference(s) found
== format
DEBUG=yes
EXTRA=1,5
PORT=1.5
== error
invalid line format at line 12: broken
"""

LOCALES = [("de_DE.UTF-8", ","), ("C", ".")]


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value
    return ""


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def main():
    if WINDOWS or runner():
        print("SKIP all: the caller's program is built and run on this machine, "
              "which a cross build does not target")
        print("0 passed, 0 failed, 1 skipped")
        return 0
    build = os.path.dirname(os.path.abspath(sys.argv[1]))
    failures = []
    with tempfile.TemporaryDirectory(prefix="varsmith-library-") as scratch:
        prefix = os.path.join(scratch, "prefix")
        installed = run(["cmake", "--install", build, "--prefix", prefix])
        if installed.returncode != 0:
            print(f"FAIL install\n{installed.stderr}")
            return 1
        configure = ["cmake", "-S", SOURCE, "-B", os.path.join(scratch, "build"), "-G", "Ninja",
                     "-DCMAKE_BUILD_TYPE=Release", f"-DCMAKE_PREFIX_PATH={prefix}"]
        for name in ("CMAKE_TOOLCHAIN_FILE", "CMAKE_CXX_COMPILER", "CMAKE_CXX_FLAGS",
                     "CMAKE_EXE_LINKER_FLAGS"):
            value = cache_value(build, name)
            if value:
                configure.append(f"-D{name}={value}")
        for step in (configure, ["cmake", "--build", os.path.join(scratch, "build")]):
            done = run(step)
            if done.returncode != 0:
                print(f"FAIL building the caller's program\n{done.stdout}{done.stderr}")
                return 1
        program = os.path.join(scratch, "build", "locale_consumer")
        for locale, point in LOCALES:
            env = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
            env.update(LC_ALL=locale, LANG=locale)
            result = subprocess.run([program], capture_output=True, env=env)
            expected = EXPECTED.format(point=point).encode("utf-8")
            if (result.returncode, result.stdout, result.stderr) != (0, expected, b""):
                failures.append(f"FAIL under {locale}\n  status {result.returncode}\n"
                                f"  stdout {result.stdout!r}\n  expected {expected!r}\n"
                                f"  stderr {result.stderr!r}")
        symbols = run(["nm", "-C", os.path.join(prefix, "lib", "libvarsmith.a")])
        buffered = [line for line in symbols.stdout.splitlines()
                    if "StdStream" in line or "std_out" in line or "std_err" in line]
        if symbols.returncode != 0 or buffered:
            failures.append("FAIL the installed library holds the standard streams' buffer\n  "
                            + "\n  ".join(buffered or [symbols.stderr]))
    for failure in failures:
        print(failure)
    checks = len(LOCALES) + 1
    print(f"{checks - len(failures)} passed, {len(failures)} failed, 0 skipped")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
