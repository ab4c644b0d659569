"""The version lives in CMakeLists.txt; the files that must carry it as
text, because they are used straight from the repository (package.json by
pre-commit and npm, install.sh by curl | sh), must carry the same. And each
bin entry of package.json is a launcher file for its own program, but for
the pre-commit hooks' batch runner."""

import json
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def read(name):
    with open(os.path.join(ROOT, name), encoding="utf-8") as f:
        return f.read()


def main():
    version = re.search(r"^project\(varsmith VERSION ([0-9.]+)", read("CMakeLists.txt"), re.M).group(1)
    manifest = json.loads(read("package.json"))
    bins = {name: read(path) for name, path in manifest["bin"].items()}
    checks = [
        ("package.json: version", version, manifest["version"]),
        ("package.json: the platform packages at the same version",
         {f"@varsmith/{p}": version for p in ("linux-x64", "linux-arm64", "win32-x64", "darwin-arm64", "darwin-x64")},
         manifest["optionalDependencies"]),
        ("package.json: no scripts (nothing runs at install)", None, manifest.get("scripts")),
        ("install.sh: the release it installs by default", [version],
         re.findall(r"^version=([0-9.]+)$", read("install.sh"), re.M)),
        ("package.json: a bin entry per program, each running its own, and the hooks' batch runner",
         {"varsmith": '#!/usr/bin/env node\nrequire("../launcher.js").run("varsmith");\n',
          "varsmith-lsp": '#!/usr/bin/env node\nrequire("../launcher.js").run("varsmith-lsp");\n',
          "varsmith-hook": '#!/usr/bin/env node\nrequire("../hook.js");\n'}, bins),
    ]
    failures = 0
    for name, expected, actual in checks:
        if expected != actual:
            failures += 1
            print(f"FAIL {name}\n  expected {expected!r}\n  actual   {actual!r}")
    print(f"{len(checks) - failures} passed, {failures} failed")
    sys.exit(1 if failures else 0)


main()
